#pragma once

// The editor's embedded resources (the logo ":/resources/torvane.png") live in
// a static library, so they are registered explicitly: every program or test
// that shows the logo calls ensureLoaded() first. Calling it again does nothing.
namespace TorvaneResources {

void ensureLoaded();

} // namespace TorvaneResources
