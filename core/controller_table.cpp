#include "core/controller_table.h"
// the controller table reader
