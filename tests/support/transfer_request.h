// The transfer request of one file through the remote client, for the
// suites and benches that run it. Header only: its users link the transfer
// engine, and the benches, which link no test library, include it too.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fs/fsutil.h"
#include "fs/remotefs.h"
#include "xfer/progress.h"

namespace korvan::test {

// `source` to a new file `name` in the folder open on the receiving side
// (`local` for kFsGet, `remote` for kFsPut), from `sourceFormat` to
// `targetFormat` with a PC file of `pcKind`. The caller hands it to `remote`
// and keeps it until the request has run.
inline TransferRequest transferRequest(uint16_t op, FsEntry* source, const std::string& name, FsContext& local,
                                       const FsContext& remote, uint16_t sourceFormat, uint16_t targetFormat,
                                       uint16_t pcKind) {
    TransferRequest tr;
    tr.reports = &xfer_reports();
    tr.sourceFormat = sourceFormat;
    tr.targetFormat = targetFormat;
    tr.pcKind = pcKind;
    tr.source = source;
    tr.target = std::make_unique<FsEntry>();
    tr.target->kind = kFileEntry;
    tr.target->setName(name);
    if (const FsEntry* here = (op == kFsGet ? local : remote).path.last()) tr.target->id = here->id;
    tr.local = &local;
    return tr;
}

// The same for a file copied byte for byte: one format on both sides and
// the binary kind, so that nothing is translated.
inline TransferRequest plainCopy(uint16_t op, FsEntry* source, const std::string& name, FsContext& local,
                                 const FsContext& remote) {
    return transferRequest(op, source, name, local, remote, 41, 41, 2);
}

// Opens `remote` on a copy of `fd` unless it is open (at first, and after a
// failure that ended the link): up to three tries, as a noisy line may spoil
// an opening; false when none succeeded.
inline bool reopenRemote(FsContext& remote, int fd) {
    if (remote.flags & kFsRemoteOpen) return true;
    for (int tries = 0; tries < 3; ++tries) {
        ::setenv("KXCOM1", ("fd:" + std::to_string(::dup(fd))).c_str(), 1);
        remote.request = kFsOpen;
        if (remoteRequest(remote) == 0) return true;
    }
    return false;
}

}  // namespace korvan::test
