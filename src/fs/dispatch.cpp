// The request dispatch of file-system contexts.
#include "fs/dispatch.h"

#include "fs/localfs.h"
#include "fs/remotefs.h"

namespace korvan {

int fsRequest(FsContext& fs) {
    switch (fs.server) {
    case FsServer::Local: localRequest(fs); return fs.fsError;
    case FsServer::Remote: return remoteRequest(fs);
    }
    return fs.fsError;
}

}  // namespace korvan
