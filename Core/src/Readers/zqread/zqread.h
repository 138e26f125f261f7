// The C contract lives with the installed headers; this path keeps the module's includes short.
#include "../../../../include/zqread/zqread.h"
