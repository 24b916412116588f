// An error in a project description, with the file and line it was found at.
#pragma once

#include <stdexcept>
#include <string>

namespace kelpo::packager {

class DescriptionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace kelpo::packager
