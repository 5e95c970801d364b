#include "editor/dialog/road_dialogs.h"
