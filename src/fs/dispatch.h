// One entry for every request on a file-system context: the context says
// which file system serves it, so a caller never asks which one it holds.
#pragma once

#include "fs/fsutil.h"

namespace korvan {

// Carries out fs.request on the file system named by fs.server and returns
// fs.fsError, which is 0 or the error number.
int fsRequest(FsContext& fs);

}  // namespace korvan
