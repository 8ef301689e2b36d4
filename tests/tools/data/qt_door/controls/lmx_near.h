// Reaches Qt two headers down.
#pragma once
#include "platform/door.h"
