#pragma once

#include <array>
#include <string>

#include "package/firmware_image.h"

namespace tovikdfu {

// Whether a device runs the image: either of its parts (Controller, App; empty where not read)
// reports the image's version, compared without regard to case. The device says which part an
// image is for only while it takes it, so "already current" before an upgrade and "back with
// the new version" after its restart both ask this one question.
bool RunsImageVersion(const std::array<std::string, 2>& versions, const ImageHeader& image);

}  // namespace tovikdfu
