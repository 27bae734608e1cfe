#pragma once
// The window tests answer their message boxes in order with the kit's script.
#include "tests/kit/modal_script.h"

using BoxScript = ModalScript;
