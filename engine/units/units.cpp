#include "units/units.hpp"
