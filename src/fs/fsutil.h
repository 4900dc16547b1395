// fsutil: the file entry that stands for every drive, directory and file on
// either machine, its four wire encodings, the lists of a file-system
// context, and the request interface shared by the local and the remote
// file systems.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

enum EntryKind : uint16_t { kFileEntry = 1, kDirEntry = 2, kDriveEntry = 4 };

using FourCC = std::array<char, 4>;
constexpr FourCC kLocalType = {'t', 't', 't', 't'};
constexpr FourCC kLocalCreator = {'c', 'c', 'c', 'c'};
constexpr FourCC kLocalExtra = {'a', 'a', 'a', 'a'};
constexpr FourCC kNoCode = {0, 0, 0, 0};

constexpr size_t kMaxNameLength = 255;

struct FsEntry {
    uint16_t kind = 0;    // EntryKind; the wire carries one decimal digit
    uint16_t number = 0;  // local: DOS drive number (1 = A:); remote: the peer's number
    uint32_t id = 0;      // directory selector; files carry their directory's id
    uint32_t size = 0;    // files: bytes; drives: free bytes; directories: 0
    FourCC type = kNoCode;
    FourCC creator = kNoCode;
    FourCC extra = kNoCode;
    std::string name;  // at most kMaxNameLength characters
    // Files of this PC: when last written, in seconds since the epoch, for
    // the panes to show; 0 where it is not known (the peer's listings carry
    // no date). Never sent on the line.
    int64_t modified = 0;

    // Sets the name, cut to kMaxNameLength characters.
    void setName(std::string_view n) { name.assign(n.substr(0, kMaxNameLength)); }
};

// A new entry; no memory unwinds with error 110 from `module`.
std::unique_ptr<FsEntry> newEntry(const char* module, int position);
std::unique_ptr<FsEntry> copyEntry(const FsEntry& e, const char* module, int position);

// A singly ordered list of entries owning them; pointers to its entries stay
// valid until the entry is removed.
class FsList {
public:
    FsEntry* append(std::unique_ptr<FsEntry> e);
    // Removes every entry after `e` (which must be in the list).
    void truncateAfter(const FsEntry* e);
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    FsEntry* first() const { return entries_.empty() ? nullptr : entries_.front().get(); }
    FsEntry* last() const { return entries_.empty() ? nullptr : entries_.back().get(); }
    // The entry after `e`, or nullptr.
    FsEntry* after(const FsEntry* e) const;
    // Entry `i` in list order, or nullptr past the end.
    FsEntry* at(size_t i) const { return i < entries_.size() ? entries_[i].get() : nullptr; }

    class iterator {
    public:
        using Inner = std::vector<std::unique_ptr<FsEntry>>::const_iterator;
        explicit iterator(Inner it) : it_(it) {}
        FsEntry& operator*() const { return **it_; }
        FsEntry* operator->() const { return it_->get(); }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const iterator& o) const { return it_ == o.it_; }

    private:
        Inner it_;
    };
    iterator begin() const { return iterator(entries_.begin()); }
    iterator end() const { return iterator(entries_.end()); }

private:
    std::vector<std::unique_ptr<FsEntry>> entries_;
};

FsEntry* lastEntry(const FsList& list);
FsEntry* findEntryByNumber(const FsList& list, uint32_t number);
FsEntry* findEntryById(const FsList& list, uint32_t id);
// Same length and characters, the case of A-Z ignored.
FsEntry* findEntryByName(const FsList& list, std::string_view name);
void freeEntries(FsList& list);

// Operation codes of a request.
enum FsRequest : uint16_t {
    kFsOpen = 1,
    kFsClose = 2,
    kFsNextDrive = 5,
    kFsEnterDir = 6,
    kFsGet = 15,
    kFsPut = 16,
    kFsTranslate = 17,
};

struct FsContext;

// Status numbers a transfer reports on its status line 1.
enum XferStatus : int {
    kStatusSending = 27,      // file data are about to be sent
    kStatusReceiving = 28,    // file data are about to be received
    kStatusPeerWorking = 29,  // the peer works on a request or on the data sent
    kStatusDone = 30,         // the file is done
    kStatusVerifying = 42,    // the file is fetched again and compared
};

// How a transfer tells its user what it is doing, handed in by the transfer
// engine above the file systems. Each of received, sent and translating
// answers 0 when the user asked to stop, else 1.
struct TransferReports {
    void (*status)(int line, int status) = nullptr;
    int (*received)(uint32_t blocks, uint32_t bytes) = nullptr;
    int (*sent)(uint32_t blocks, uint32_t bytes) = nullptr;
    int (*translating)(std::string_view text) = nullptr;
};

// What the transfer engine hands to operations 15-17.
struct TransferRequest {
    uint16_t sourceFormat = 0;
    uint16_t targetFormat = 0;
    uint16_t pcKind = 0;
    FsEntry* source = nullptr;        // lies in a context's contents
    std::unique_ptr<FsEntry> target;  // taken over by the file system
    FsContext* local = nullptr;
    FsContext* sourceContext = nullptr;  // operation 17
    FsContext* targetContext = nullptr;  // operation 17
    // Where progress goes; without it nothing is shown and nothing stops
    // the transfer but the link.
    const TransferReports* reports = nullptr;
    // Each file received is fetched a second time and compared byte for
    // byte; a file sent is fetched back and compared (only a plain copy
    // comes back as it went). A file that differs moves again, at most
    // kVerifyRetries times, before it fails with 132.
    bool verify = false;
};
constexpr int kVerifyRetries = 3;

// Which file system serves a context: the PC's own disks, or the peer's
// through the remote client.
enum class FsServer : uint8_t { Local, Remote };

// Bits of FsContext::flags: bits 0 and 1 together are set after a
// successful remote open; no other bit is used.
enum FsFlags : uint16_t { kFsRemoteOpen = 0x3 };

struct FsContext {
    FsServer server = FsServer::Local;
    uint16_t request = 0;
    uint16_t fsError = 0;
    uint16_t flags = 0;
    uint32_t arg = 0;                     // directory id (operation 6)
    TransferRequest* transfer = nullptr;  // operations 15-17
    FsList drives;
    FsList path;
    FsList contents;
    FsEntry* driveCursor = nullptr;
    FsEntry* pathTail = nullptr;
    FsEntry* contentsCursor = nullptr;
    uint16_t spare = 0;
};

// What was agreed with the peer when the session started.
struct PeerParameters {
    // The protocol version, which selects the entry encoding.
    uint16_t protoVersion = 0;
    // The host's "B" parameter: the largest data block of a file transfer.
    uint16_t peerBlockSize = 0;
    // 1 when the host's "O" parameter began with "S7".
    uint16_t peerS7 = 0;
    // 0, or the error the link died with; while set, every request of the
    // remote client but open and close fails at once with it. Open clears it.
    uint16_t deadLinkError = 0;
    void reset() { *this = PeerParameters{}; }
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
extern PeerParameters thePeer;

constexpr uint16_t kProto257 = 257, kProto512 = 512, kProto1024 = 1024, kProto1280 = 1280;

// Bytes the entry takes under the current protoVersion (28 + n or 20 + n);
// unwinds with 158 for a version without an encoding.
size_t encodedLength(const FsEntry& e);
// Appends the entry's encoding; returns the bytes written. Unwinds with 158
// for a version without an encoding, and for numbers that do not fit the
// text widths of 512 and 1024.
size_t encodeEntry(std::vector<uint8_t>& out, const FsEntry& e);
// Decodes one entry from the `available` bytes at `source`; `consumed` gets
// its encoded length. An entry running past the end, or text numbers that
// are not digits, unwind with 119 (a malformed answer); a version without an
// encoding with 158.
std::unique_ptr<FsEntry> decodeEntry(const uint8_t* source, size_t available, size_t& consumed);
// Decodes a listing block (entries back to back) onto the list.
void decodeEntries(const uint8_t* data, size_t length, FsList& list);

// Counted names: a length byte and that many characters.
// Copies length byte and characters; returns the bytes copied.
size_t countedCopy(uint8_t* destination, const uint8_t* source);
// Moves the characters down over the length byte and puts a NUL after them.
void countedToCString(uint8_t* s);
// Moves the characters of a NUL-terminated string (at most 255) up one
// byte and puts the length in front; returns the length.
size_t cStringToCounted(uint8_t* s);
// Copies n bytes in reversed order.
void copyReversed(uint8_t* destination, const uint8_t* source, size_t n);

}  // namespace korvan
