#include "platform/dosfs.h"
// Implementation arrives with the DOS file layer.
