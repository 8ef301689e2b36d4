// The start and stop of the framework's units: the base unit and every unit
// above it that registers itself.
#pragma once

#include <cstdint>

// Starts the base unit, then every registered unit in rank order. argv is
// kept for param_str.
void framework_start(int argc = 0, const char* const* argv = nullptr);
// Stops the units framework_start started, in the opposite order, then the base.
void framework_stop();

// A unit above the base registers its start and stop (either may be null) from
// a static initialiser in the file that holds them, so the base knows no unit
// by name and a program runs exactly the units it links. The rank fixes the
// order: a unit ranks above every unit it uses; ranks are unique (a second
// unit on a taken rank stops the program at once). Registering the same start
// again changes nothing. Answers true, to initialise a constant with.
using tUnitStep = void (*)();
bool unit_register(int32_t rank, tUnitStep start, tUnitStep stop);

void qsf_base_start();
void qsf_base_stop();
