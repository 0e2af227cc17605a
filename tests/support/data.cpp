/*
 * Reads files whole from the FLYOVER_TEST_DATA folder and parses the tour script among them.
 */
#include "support/data.hpp"

#include <fstream>
#include <iterator>

namespace flyover::testing {

std::string ReadTestData(std::string_view name) {
  std::string path = FLYOVER_TEST_DATA;
  path += '/';
  path += name;
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<input::ScriptEvent> TourEvents() {
  std::vector<input::ScriptEvent> events;
  // A true result means failure; events parsed before it are dropped, so no caller gets part of a
  // tour.
  if (input::ParseScript(ReadTestData("tour.txt"), events)) events.clear();
  return events;
}

}  // namespace flyover::testing
