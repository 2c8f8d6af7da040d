#pragma once
// The program's version: major.minor.patch.build, the build number being the commit count
// of the checkout it was built from (written by cmake/VantrelVersion.cmake).
namespace vantrel {
const char *VersionText();
}
