// The sample Macintosh volume, written from a readable description (the
// format is told at the top of samples/volume.txt).
#pragma once

#include <stdexcept>
#include <string>

namespace korvan::peer {

struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the volume the description tells of into the folder `root`, made if
// needed. Throws DescriptionError, naming the line, for a faulty description.
void write_sample_volume(const std::string& description, const std::string& root);

}  // namespace korvan::peer
