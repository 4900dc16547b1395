// fd:N, a descriptor the program was given: one end of a socket pair set up
// by a test or by a program that started this one through exec:. The
// endpoint takes the descriptor over and closes it when the port closes.
#include <errno.h>
#include <fcntl.h>

#include "platform/endpoint_kinds.h"

namespace korvan {

std::unique_ptr<Endpoint> open_fd_endpoint(const std::string& number, std::string& error) {
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
        error = "fd:" + number + ": not a descriptor number";
        return nullptr;
    }
    const int fd = std::stoi(number);
    if (::fcntl(fd, F_GETFD) < 0) {
        error = errno_message("fd:" + number);
        return nullptr;
    }
    if (!prepare_fd(fd)) {
        error = errno_message("fd:" + number);
        return nullptr;
    }
    return std::make_unique<FdEndpoint>(UniqueFd(fd), "fd:" + number);
}

}  // namespace korvan
