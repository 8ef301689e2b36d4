#include "controls/lmx_near.h"
