// The messages the master and the host exchange, each one block typed by a
// character: their type codes, and builders and parsers for the ones that
// carry data, shared by the remote client, the host service and korvan-peer.
// Builders return the whole message (type character first) for msgsend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/fsutil.h"

namespace korvan {

enum MsgType : char {
    kMsgIdentify = '1',
    kMsgParameters = '2',
    kMsgContents = '3',
    kMsgNextDrive = '4',
    kMsgEnterDir = '5',
    kMsgSendFile = '6',
    kMsgReceiveFile = '7',
    kMsgQuit = '8',
    kMsgPath = '9',
    kMsgGet = '<',
    kMsgPut = '>',
    kMsgTranslate = 'R',
    kMsgYes = 'Y',
    kMsgNo = 'N',
    kMsgError = 'E',
    kMsgEnd = '*',
    kMsgData = 'D',
    kMsgPathBlock = 'P',
    kMsgContentsBlock = 'C',
    kMsgModel = 'M',
    kMsgVersion = 'V',
    kMsgBlockSize = 'B',
    kMsgOptions = 'O',
    kMsgProgress = '%',
    // The link extension: a host that knows it announces it among its
    // parameters (a master that does not know it ignores the block and
    // answers "Y"); a master that takes it asks for it after the
    // parameters' "*", a request only such a host answers.
    kMsgExtension = 'X',
};

// What the extension's blocks carry: the features offered, and asked for.
// "C": checked frames (a CRC-32 in place of the additive block check).
constexpr std::string_view kExtensionFeatures = "C";

constexpr size_t kRequestHeaderBytes = 8;
// The largest free space the eight digits of the "5" answer can carry.
constexpr uint32_t kMaxFreeDigits = 99999999;

struct RequestHeader {
    uint16_t remoteKind = 0;
    uint16_t sourceFormat = 0;
    uint16_t targetFormat = 0;
    uint16_t pcKind = 0;
};

// A message without data: just its type.
std::string msgPlain(char type);
// "1" and the password.
std::string msgIdentify(std::string_view password);
// "5" and the directory id, zero-filled to at least four digits.
std::string msgEnterDir(uint32_t id);
// "Y" and the free bytes in eight digits; 100,000,000 or more is sent as
// the largest value the digits hold.
std::string msgFreeSpace(uint64_t freeBytes);
// Host parameters: "M%02d", "V%04d", "B%d", "O" and a text.
std::string msgModel(int model);
std::string msgVersion(int version);
std::string msgBlockSize(int bytes);
std::string msgOptions(std::string_view text);
// "X" and the extension's features, as the host's parameter and as the
// master's request for them.
std::string msgExtension();
// True when the data of an "X" block name exactly the features this end
// knows.
bool parseExtension(const uint8_t* data, size_t length);
// "6" or "7" and the encoded entry.
std::string msgFileRequest(char type, const FsEntry& entry);
// "<", ">" or "R": the request header and the encoded entry.
std::string msgTransferRequest(char type, const RequestHeader& header, const FsEntry& entry);
// "%": the two leading bytes, then the text.
std::string msgProgress(std::string_view text);

// The decimal number at the start of the data (leading spaces skipped);
// nothing when no digit is there. Values beyond the 32-bit range saturate.
std::optional<uint32_t> parseNumber(const uint8_t* data, size_t length);
// The request header at the start of the data; nothing when too short.
std::optional<RequestHeader> parseRequestHeader(const uint8_t* data, size_t length);
// The text of a "%" message: the data after its two leading bytes (empty
// when there are no more).
std::string_view parseProgressText(const uint8_t* data, size_t length);
// True when "O" data start with "S7".
bool parseOptionsS7(const uint8_t* data, size_t length);

}  // namespace korvan
