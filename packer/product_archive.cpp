#include "packer/product_archive.h"

namespace packer {

bool BuildProductArchive(const PackOptions& options, ProductArchive& archive, std::string& error) {
    error = "product folders cannot be packed by this build yet (archive format pending)";
    return false;
}

}  // namespace packer
