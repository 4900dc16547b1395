// fsutil: file entries, their lists, the four wire encodings chosen by the
// protocol version, and the counted-name routines.
#include "fs/fsutil.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "link/errors.h"
#include "platform/format.h"
#include "platform/text.h"

namespace korvan {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): owned record
PeerParameters thePeer;

namespace {

constexpr const char* kModule = "fsutil";

constexpr size_t kFixed28 = 28;  // versions 257, 512, 1024
// 1280 leaves out two four-byte fields that 257 has, the zero number after the size and the extra
// code: 28 - 8 = 20.
constexpr size_t kFixed20 = 20;  // version 1280
// Digits of the text encodings: 1 for the kind, 2 for the number, 4 for the id and 8 for the size.
// The codes start at this offset.
constexpr size_t kTextNumbers = 15;
constexpr uint32_t kMaxNumber2 = 99, kMaxId4 = 9999, kMaxSize8 = 99999999;

// Raised with the error number as the unwinding code.
[[noreturn]] void raiseNumber(int position, int number) {
    localError(number);
    unwindTo(kModule, position, number);
}

// Counts everything ahead of the name, its length byte included: 15 digits, three codes of 4 and
// the length byte make 28 for 512 and 1024.
size_t fixedLength(int position) {
    switch (thePeer.protoVersion) {
    case kProto257:
    case kProto512:
    case kProto1024: return kFixed28;
    case kProto1280: return kFixed20;
    default: raiseNumber(position, kErrNoEncoding);
    }
}

// Appends the low `bytes` bytes of v, most significant first; higher bits are dropped.
void putBig(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t getBig(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}
void putCode(std::vector<uint8_t>& out, const FourCC& c) {
    for (char ch : c) out.push_back(static_cast<uint8_t>(ch));
}
FourCC getCode(const uint8_t* p) {
    FourCC c;
    for (size_t i = 0; i < 4; ++i) c[i] = static_cast<char>(p[i]);
    return c;
}
// The decimal number of `width` digit characters, or unwinds.
uint32_t getDigits(const uint8_t* p, int width, int position) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        // A space or a sign is refused too, so fields must be zero-filled. Widths up to 8 keep v
        // within 32 bits.
        if (p[i] < '0' || p[i] > '9') raiseNumber(position, kErrUnexpected);
        v = v * 10 + static_cast<uint32_t>(p[i] - '0');
    }
    return v;
}

}  // namespace

// The error is recorded before the unwind, under the caller's module and position; a caller never
// gets a null pointer back.
std::unique_ptr<FsEntry> newEntry(const char* module, int position) {
    try {
        return std::make_unique<FsEntry>();
    } catch (const std::bad_alloc&) {
        localError(kErrNoMemory);
        unwindTo(module, position, kErrNoMemory);
    }
}

std::unique_ptr<FsEntry> copyEntry(const FsEntry& e, const char* module, int position) {
    try {
        return std::make_unique<FsEntry>(e);
    } catch (const std::bad_alloc&) {
        localError(kErrNoMemory);
        unwindTo(module, position, kErrNoMemory);
    }
}

FsEntry* FsList::append(std::unique_ptr<FsEntry> e) {
    // The vector holds pointers, so when it grows the entries themselves stay where they are and
    // the returned address remains good.
    entries_.push_back(std::move(e));
    return entries_.back().get();
}

// The entry is found by address, not by name or id. The entries removed are destroyed, so cursors
// into that part must be reset by the caller.
void FsList::truncateAfter(const FsEntry* e) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [e](const auto& p) { return p.get() == e; });
    if (it != entries_.end()) entries_.erase(it + 1, entries_.end());
}

FsEntry* FsList::after(const FsEntry* e) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [e](const auto& p) { return p.get() == e; });
    if (it == entries_.end() || it + 1 == entries_.end()) return nullptr;
    return (it + 1)->get();
}

FsEntry* lastEntry(const FsList& list) { return list.last(); }

FsEntry* findEntryByNumber(const FsList& list, uint32_t number) {
    // With duplicates the first in list order wins.
    for (FsEntry& e : list)
        if (e.number == number) return &e;
    return nullptr;
}

FsEntry* findEntryById(const FsList& list, uint32_t id) {
    for (FsEntry& e : list)
        if (e.id == id) return &e;
    return nullptr;
}

FsEntry* findEntryByName(const FsList& list, std::string_view name) {
    for (FsEntry& e : list) {
        // Equal lengths are also what keeps std::equal from reading past the end of e.name.
        if (e.name.size() != name.size()) continue;
        if (std::equal(name.begin(), name.end(), e.name.begin(),
                       [](char a, char b) { return ascii_upper(a) == ascii_upper(b); }))
            return &e;
    }
    return nullptr;
}

void freeEntries(FsList& list) { list.clear(); }

size_t encodedLength(const FsEntry& e) { return fixedLength(1) + e.name.size(); }

size_t encodeEntry(std::vector<uint8_t>& out, const FsEntry& e) {
    size_t start = out.size();
    size_t n = std::min(e.name.size(), kMaxNameLength);
    switch (thePeer.protoVersion) {
    case kProto257:
    case kProto1280:
        // The kind travels as a digit character: 1 becomes 0x31.
        out.push_back(static_cast<uint8_t>(e.kind + 0x30));
        putBig(out, e.number, 2);
        putBig(out, e.id, 4);
        putBig(out, e.size, 4);
        // decodeEntry skips these four bytes by looking for the codes at offset 15 instead of 11.
        if (thePeer.protoVersion == kProto257) putBig(out, 0, 4);
        putCode(out, e.type);
        putCode(out, e.creator);
        if (thePeer.protoVersion == kProto257) putCode(out, e.extra);
        break;
    case kProto512:
    case kProto1024: {
        // 1024 carries whole kilobytes, the rest being dropped: 1500 bytes are sent as 1 and
        // decoded as 1024.
        uint32_t sizeValue = thePeer.protoVersion == kProto1024 ? e.size / 1024 : e.size;
        // A number wider than its field would shift every field after it.
        if (e.kind > 9 || e.number > kMaxNumber2 || e.id > kMaxId4 || sizeValue > kMaxSize8)
            raiseNumber(2, kErrNoEncoding);
        // Kind 1, number 3, id 12 and size 2048 under version 512 give "103001200002048".
        std::string text =
            strprintf("%1d%02d%04ld%08ld", e.kind, e.number, static_cast<long>(e.id), static_cast<long>(sizeValue));
        out.insert(out.end(), text.begin(), text.end());
        putCode(out, e.type);
        putCode(out, e.creator);
        putCode(out, e.extra);
        break;
    }
    default: raiseNumber(3, kErrNoEncoding);
    }
    // The length has one byte, which is why n was cut to 255 above.
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), e.name.begin(), e.name.begin() + static_cast<std::ptrdiff_t>(n));
    return out.size() - start;
}

std::unique_ptr<FsEntry> decodeEntry(const uint8_t* p, size_t available, size_t& consumed) {
    size_t fixed = fixedLength(4);
    // The fixed part must be complete before its last byte is read as the name's length.
    if (available < fixed) raiseNumber(5, kErrUnexpected);
    size_t n = p[fixed - 1];
    // Subtracting cannot wrap after the check above. With 32 bytes available and 28 fixed, a name
    // of 5 is refused because only 4 remain.
    if (available - fixed < n) raiseNumber(6, kErrUnexpected);

    std::unique_ptr<FsEntry> e = newEntry(kModule, 7);
    if (thePeer.protoVersion == kProto512 || thePeer.protoVersion == kProto1024) {
        e->kind = static_cast<uint16_t>(getDigits(p, 1, 8));
        e->number = static_cast<uint16_t>(getDigits(p + 1, 2, 8));
        e->id = getDigits(p + 3, 4, 8);
        uint32_t sizeValue = getDigits(p + 7, 8, 8);
        // The product needs 64 bits: 99999999 KB is over 102 billion bytes, which the next line
        // caps at UINT32_MAX.
        uint64_t bytes = thePeer.protoVersion == kProto1024 ? uint64_t{sizeValue} * 1024 : sizeValue;
        e->size = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
        e->type = getCode(p + kTextNumbers);
        e->creator = getCode(p + kTextNumbers + 4);
        e->extra = getCode(p + kTextNumbers + 8);
    } else {
        // Takes the digit's value back out of its character, 0x32 giving 2; the upper four bits
        // are not checked.
        e->kind = static_cast<uint16_t>(p[0] & 0x0F);
        e->number = static_cast<uint16_t>(getBig(p + 1, 2));
        e->id = getBig(p + 3, 4);
        e->size = getBig(p + 7, 4);
        // Kind, number, id and size take 1 + 2 + 4 + 4 = 11 bytes; 257 adds its four zero bytes.
        size_t codes = thePeer.protoVersion == kProto257 ? 15 : 11;
        e->type = getCode(p + codes);
        e->creator = getCode(p + codes + 4);
        e->extra = thePeer.protoVersion == kProto257 ? getCode(p + codes + 8) : kNoCode;
    }
    e->name.assign(reinterpret_cast<const char*>(p + fixed), n);
    // Set only once the entry is complete; an unwind leaves the caller's value as it was.
    consumed = fixed + n;
    return e;
}

void decodeEntries(const uint8_t* data, size_t length, FsList& list) {
    size_t offset = 0;
    // Each entry consumes at least its fixed part, so the loop ends. When a later entry is
    // malformed, the ones before it are already on the list and stay there.
    while (offset < length) {
        size_t consumed = 0;
        list.append(decodeEntry(data + offset, length - offset, consumed));
        offset += consumed;
    }
}

size_t countedCopy(uint8_t* destination, const uint8_t* source) {
    size_t n = source[0];
    // The ranges may overlap. The destination needs room for n + 1 bytes, at most 256.
    std::memmove(destination, source, n + 1);
    return n + 1;
}

void countedToCString(uint8_t* s) {
    size_t n = s[0];
    // The length was saved first because this move overwrites it. The result fills the same n + 1
    // bytes: 3 A B C becomes A B C NUL.
    std::memmove(s, s + 1, n);
    s[n] = 0;
}

size_t cStringToCounted(uint8_t* s) {
    size_t n = strnlen(reinterpret_cast<const char*>(s), kMaxNameLength);
    // The characters move before the length is stored, since s[0] still holds the first of them.
    // No NUL is kept at the end.
    std::memmove(s + 1, s, n);
    s[0] = static_cast<uint8_t>(n);
    return n;
}

// The two ranges must not overlap: reversing 1 2 3 in place would give 3 2 3.
void copyReversed(uint8_t* destination, const uint8_t* source, size_t n) {
    for (size_t i = 0; i < n; ++i) destination[i] = source[n - 1 - i];
}

}  // namespace korvan
