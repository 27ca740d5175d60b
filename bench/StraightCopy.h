#pragma once
// The copy done straight on the client library, as the yardstick for the program's copy.

#include <optional>
#include <string>

namespace bench {

struct StraightResult {
  double seconds = 0;  // the catalogue read, attaching the destination, delete, every row, commit
  long rows = 0;
};

// Copies origin's catalogo into destination's in one destination transaction: delete, then each
// origin row fetched and inserted through one prepared insert whose parameters are the select's
// own column buffers, then one commit. `password` is sent when given. Throws on any failure.
StraightResult StraightCopy(const std::string& origin, const std::string& destination,
                            const std::optional<std::string>& password);

}  // namespace bench
