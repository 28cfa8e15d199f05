#include "moxparser/check.h"

namespace mox::check {

std::string jsonSchema(Kind) { return "{}"; }

} // namespace mox::check
