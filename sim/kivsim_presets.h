// SPDX-License-Identifier: Apache-2.0
// Preset hosts and preset adapters of `kivsim init` and `kivsim add` (built in presets.cpp).
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "kivsim_model.h"

namespace kivsim {

struct PresetIdentity {
  uint32_t adapterNumber = 0, deviceId = 0x0072, revision = 3, subsystemVendorId = 0x1000,
           subsystemId = 0x3020, location = 0x00000100;
  uint64_t sasAddress = 0x500605B0012345A0;
};

// Host index 0 (and 1) of the default preset.
PresetIdentity DefaultIdentity(int index);
// Images are shared between adapters of one identity, so that a fleet stores them once.
struct ImageCache {
  std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, BlobPtr> firmware;
  std::map<uint32_t, BlobPtr> boot;
};

// An adapter on /dev/kiv2ctl with firmware, boot services, MPB and every page built for it.
Adapter MakeAdapter(const PresetIdentity& id, ImageCache* cache = nullptr);
// The largest fleet: every adapter number a control device has (0 to 254), buses 1 to 255.
inline constexpr uint32_t kMaxFleet = 255;
// Fills the host with a preset: default, single, hp, fleet:N (1 to kMaxFleet) or empty.
bool MakePreset(const std::string& name, Host& host, std::string& error);

}  // namespace kivsim
