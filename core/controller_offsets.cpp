#include "core/controller_table.h"
