// SPDX-License-Identifier: MIT
#pragma once
// The last stage of a pipeline under test: keeps what reaches it.
#include "cli/pipeline.h"

#include <string>

namespace tavo::fuzz {

class TCollect final : public cli::TStage {
  public:
    void Update(std::span<const std::uint8_t> bytes) override { bytes_.append(AsText(bytes)); }
    void Finish() override { finished_ = true; }
    std::string bytes_;
    bool finished_ = false;
};

} // namespace tavo::fuzz
