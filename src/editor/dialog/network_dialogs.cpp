#include "editor/dialog/network_dialogs.h"
