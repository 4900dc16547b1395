// Writes the seed corpora of the fuzz targets whose input is built rather
// than found: the scripts of a caller of host mode (host_session) and of a
// host the remote client opens (remote_open), made with the message
// builders and entry encoder the two ends use, and the AppleDouble files
// the peer writes or may find (appledouble). Run from the fuzz build:
//   build/fuzz/bin/make_fuzz_seeds fuzz/corpus
// The other seeds are copies: res/KORVAN.frl, the KORVAN.frl the build puts
// together from res/*.frl (KORVAN-built.frl), res/KORVAN.hlp, and an
// AppleDouble file of the built sample volume (sample-volume-report).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "appledouble.h"
#include "fs/catalogue.h"
#include "fs/fsutil.h"
#include "support/scripted_line.h"

using namespace korvan;
namespace stdfs = std::filesystem;

namespace {

stdfs::path corpus;

void write(const std::string& target, const std::string& name, std::string_view bytes) {
    const stdfs::path dir = corpus / target;
    stdfs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A message (type character first) as a frame step.
std::string step(std::string_view message) { return fuzz::frameStep(message[0], message.substr(1)); }
std::string steps(std::initializer_list<std::string_view> messages) {
    std::string out;
    for (std::string_view m : messages) out += step(m);
    return out;
}
std::string raw(std::string_view bytes) {
    return std::string{static_cast<char>(fuzz::kStepRaw), static_cast<char>(bytes.size())} + std::string(bytes);
}

FourCC fourCode(const char* text) { return {text[0], text[1], text[2], text[3]}; }

// An "E" message: the error number in two bytes, the severity, the text.
std::string error(uint16_t number, char severity, std::string_view text = {}) {
    return std::string{kMsgError, static_cast<char>(number >> 8), static_cast<char>(number & 0xFF), severity} +
           std::string(text);
}

FsEntry entry(uint16_t kind, uint32_t id, uint32_t size, std::string_view name, const char* type = "TEXT",
              const char* creator = "ttxt") {
    FsEntry e;
    e.kind = kind;
    e.number = 3;
    e.id = id;
    e.size = size;
    e.type = fourCode(type);
    e.creator = fourCode(creator);
    e.setName(name);
    return e;
}

std::string encoded(uint16_t version, const std::vector<FsEntry>& entries) {
    thePeer.protoVersion = version;
    std::vector<uint8_t> out;
    for (const FsEntry& e : entries) encodeEntry(out, e);
    return {out.begin(), out.end()};
}

// ---- host_session: what a caller sends once it has identified itself.

void hostSessions() {
    const std::string parameters = steps({"2", "Y", "Y", "Y"});
    const uint32_t docs = 1001;  // the first folder of a drive's top
    write("host_session", "browse",
          parameters +
              steps({"9", "Y", "3", "Y", msgEnterDir(docs), "3", "Y", "9", "Y", msgEnterDir(0), "4", "3", "Y", "8"}));
    thePeer.protoVersion = kProto1280;
    write("host_session", "fetch",
          parameters + steps({"3", "Y", msgFileRequest(kMsgSendFile, entry(kFileEntry, 0, 0, "README.TXT")), "Y", "Y",
                              msgFileRequest(kMsgSendFile, entry(kFileEntry, 0, 0, "DATA.BIN")), "Y", "Y", "Y", "8"}));
    thePeer.protoVersion = kProto1280;
    write("host_session", "store",
          parameters + steps({"3", "Y", msgFileRequest(kMsgReceiveFile, entry(kFileEntry, 0, 11, "NEW.TXT")),
                              "DHello, ", "Dhost.\r\n", "*", "3", "Y",
                              msgFileRequest(kMsgReceiveFile, entry(kFileEntry, 0, 4, "README.TXT")), "DOver",
                              error(119, 'S', "Unexpected"), "8"}));
    // Links in the drive that lead out of it (host_session.cpp lays them out).
    thePeer.protoVersion = kProto1280;
    write("host_session", "links",
          parameters + steps({"3",    "Y", msgFileRequest(kMsgSendFile, entry(kFileEntry, 0, 0, "OUT.TXT")),
                              "Y",    "Y", msgFileRequest(kMsgReceiveFile, entry(kFileEntry, 0, 3, "OUT.TXT")),
                              "DNew", "*", msgEnterDir(1001),
                              "3",    "Y", msgEnterDir(1002),
                              "3",    "Y", msgEnterDir(1003),
                              "3",    "Y", "9",
                              "Y",    "8"}));
    thePeer.protoVersion = kProto1280;
    write("host_session", "refused",
          parameters +
              steps({msgFileRequest(kMsgReceiveFile, entry(kFileEntry, 0, 1, "..\\OUT.TXT")),
                     msgFileRequest(kMsgSendFile, entry(kFileEntry, 0, 0, "C:README.TXT")),
                     msgFileRequest(kMsgSendFile, entry(kFileEntry, 0, 0, "DOCS")), "5x", "5999999", "6", "7"}) +
              raw("\x02\x31\x05junk\x03\x00") + raw("\x05") + step("1SECRET"));
}

// ---- remote_open: a host's answers, from the identification on.

void remoteOpens() {
    const FsEntry drive = entry(kDriveEntry, 0, 5000000, "Macintosh HD", "\0\0\0\0", "\0\0\0\0");
    const std::vector<FsEntry> files = {entry(kFileEntry, 2, 1234, "Report"),
                                        entry(kDirEntry, 17, 0, "Letters", "\0\0\0\0", "\0\0\0\0"),
                                        entry(kFileEntry, 2, 40000, "Budget", "SYLK", "XCEL")};
    const std::vector<FsEntry> letters = {entry(kFileEntry, 17, 321, "Dear Zoe")};
    for (const uint16_t version : {kProto1280, kProto257, kProto512, kProto1024}) {
        const std::string parameters =
            steps({"Y", msgModel(1), msgVersion(version), msgBlockSize(4096), msgOptions("S7"), "*"});
        const std::string open = parameters + step("P" + encoded(version, {drive})) + step("*") +
                                 step("C" + encoded(version, files)) + step("*");
        const std::string enter = step(msgFreeSpace(5000000)) + step("C" + encoded(version, letters)) + step("*");
        const std::string next = step("Y") + step("P" + encoded(version, {drive})) + step("*") + step("*");
        write("remote_open", "open-" + std::to_string(version), open + enter + next);
    }
    write("remote_open", "refused", step(error(113, 'S', "Refused")));
    write("remote_open", "bad-parameters", steps({"Y", "M", "Vx", "B0", error(119, 'W')}));
    write("remote_open", "short-listing", steps({"Y", "V1280", "B512", "*", "P1\x01"}));
}

// ---- appledouble: the file the peer writes, and sound files it may find.

std::string bigEndian(uint32_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// A file of `version` with the entries (id, bytes) laid out in order.
std::string appleDouble(uint32_t version, const std::vector<std::pair<uint32_t, std::string>>& entries) {
    std::string out = bigEndian(peer::kAppleDoubleMagic, 4) + bigEndian(version, 4) + std::string(16, '\0') +
                      bigEndian(static_cast<uint32_t>(entries.size()), 2);
    auto offset = static_cast<uint32_t>(peer::kAppleDoubleHeaderBytes + entries.size() * peer::kEntryDescriptorBytes);
    for (const auto& [id, bytes] : entries) {
        out += bigEndian(id, 4) + bigEndian(offset, 4) + bigEndian(static_cast<uint32_t>(bytes.size()), 4);
        offset += static_cast<uint32_t>(bytes.size());
    }
    for (const auto& e : entries) out += e.second;
    return out;
}

void appleDoubles() {
    const peer::FinderCodes codes{peer::fourcc("TEXT"), peer::fourcc("ttxt")};
    write("appledouble", "peer-written", peer::make_appledouble(codes));
    const std::string info = "SYLKXCEL" + std::string(24, '\0');
    write("appledouble", "fork-first", appleDouble(peer::kAppleDoubleVersion2, {{2, "resource"}, {9, info}}));
    write("appledouble", "version1-short-info",
          appleDouble(peer::kAppleDoubleVersion1, {{3, "Name"}, {9, "TEXT"}, {2, std::string(40, 'r')}}));
    write("appledouble", "no-info", appleDouble(peer::kAppleDoubleVersion2, {{1, "data"}, {8, "dates..."}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    corpus = argv[1];
    hostSessions();
    remoteOpens();
    appleDoubles();
    return 0;
}
