// Builders and parsers of the messages between master and host.
#include "fs/catalogue.h"

#include <algorithm>
#include <vector>

#include "platform/format.h"

namespace korvan {

namespace {

// The high byte goes first whatever the machine's byte order: 0x0501 is appended as 05 01, and
// getBig16 reads it back the same way.
void putBig16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}
uint16_t getBig16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The entry's layout follows thePeer.protoVersion, which must be set by now. encodeEntry may
// unwind; `s` has then gained nothing.
void appendEntry(std::string& s, const FsEntry& entry) {
    std::vector<uint8_t> bytes;
    encodeEntry(bytes, entry);
    s.append(bytes.begin(), bytes.end());
}

}  // namespace

std::string msgPlain(char type) { return std::string(1, type); }

std::string msgIdentify(std::string_view password) { return std::string(1, kMsgIdentify).append(password); }

std::string msgEnterDir(uint32_t id) { return strprintf("%c%04ld", kMsgEnterDir, static_cast<long>(id)); }

std::string msgFreeSpace(uint64_t freeBytes) {
    // Capping before formatting keeps the answer at nine characters: 250,000,000 free bytes go out
    // as "Y99999999".
    uint64_t shown = std::min<uint64_t>(freeBytes, kMaxFreeDigits);
    return strprintf("%c%08ld", kMsgYes, static_cast<long>(shown));
}

std::string msgModel(int model) { return strprintf("%c%02d", kMsgModel, model); }
std::string msgVersion(int version) { return strprintf("%c%04d", kMsgVersion, version); }
std::string msgBlockSize(int bytes) { return strprintf("%c%d", kMsgBlockSize, bytes); }
std::string msgOptions(std::string_view text) { return std::string(1, kMsgOptions).append(text); }
std::string msgExtension() { return std::string(1, kMsgExtension).append(kExtensionFeatures); }
bool parseExtension(const uint8_t* data, size_t length) {
    // The whole data must match: "C" is taken, while "CD" or an empty block is not.
    return std::string_view(reinterpret_cast<const char*>(data), length) == kExtensionFeatures;
}

std::string msgFileRequest(char type, const FsEntry& entry) {
    std::string s(1, type);
    appendEntry(s, entry);
    return s;
}

// The order of the four numbers must stay that of parseRequestHeader. They fill
// kRequestHeaderBytes, so the entry starts at offset 8 of the data.
std::string msgTransferRequest(char type, const RequestHeader& header, const FsEntry& entry) {
    std::string s(1, type);
    putBig16(s, header.remoteKind);
    putBig16(s, header.sourceFormat);
    putBig16(s, header.targetFormat);
    putBig16(s, header.pcKind);
    appendEntry(s, entry);
    return s;
}

std::string msgProgress(std::string_view text) {
    // The two leading bytes carry nothing this system reads.
    return std::string(1, kMsgProgress).append(2, '\0').append(text);
}

// Reading stops at the first character that is no digit, without an error: "  42x" gives 42.
std::optional<uint32_t> parseNumber(const uint8_t* data, size_t length) {
    size_t i = 0;
    while (i < length && data[i] == ' ') ++i;
    if (i == length || data[i] < '0' || data[i] > '9') return std::nullopt;
    uint64_t v = 0;
    // The cap is applied at each digit, so v * 10 + 9 cannot overflow 64 bits however many digits
    // come: "4294967296" gives 4294967295.
    for (; i < length && data[i] >= '0' && data[i] <= '9'; ++i)
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(data[i] - '0'), UINT32_MAX);
    return static_cast<uint32_t>(v);
}

std::optional<RequestHeader> parseRequestHeader(const uint8_t* data, size_t length) {
    // Longer data are fine, since the encoded entry follows the header.
    if (length < kRequestHeaderBytes) return std::nullopt;
    return RequestHeader{getBig16(data), getBig16(data + 2), getBig16(data + 4), getBig16(data + 6)};
}

std::string_view parseProgressText(const uint8_t* data, size_t length) {
    if (length <= 2) return {};
    // The view points into the caller's buffer and is valid only as long as that is.
    return {reinterpret_cast<const char*>(data + 2), length - 2};
}

bool parseOptionsS7(const uint8_t* data, size_t length) { return length >= 2 && data[0] == 'S' && data[1] == '7'; }

}  // namespace korvan
