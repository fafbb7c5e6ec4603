// Whether the test runs under Wine, for the cases whose outcome is the system's own and that Wine
// decides otherwise than Windows: they skip there, saying so, rather than pass or fail for Wine.
#pragma once

namespace qiwu::test {

bool runsUnderWine();

} // namespace qiwu::test
