// quincfg's colour chooser: a copy of the playing screen with sample values,
// everything in its slot's colour, the selected slot's name and a bar of
// the sixteen colours, redrawn after every key.
#pragma once

#include <cstdint>

#include "game/config_record.h"
#include "platform/crt.h"

// The preview, drawn over whatever the screen holds.
void DrawPreview(Crt& crt, const ConfigRecord& cfg);
// Row 25 from column 5: the sixteen colours, `color` marked in shade.
void DrawColorBar(Crt& crt, std::uint8_t color);
// Acts on one key byte for the selected slot (1-16); false for ESC.
bool ColorKey(ConfigRecord& cfg, int& slot, std::uint8_t key);
// The whole screen: instructions, then the chooser until ESC. The changes
// stay in `cfg`; only saving writes them.
void ColorScreen(Crt& crt, ConfigRecord& cfg);
