// The C++ API is zqread/host.h; this header adds the host layer's own parts
// (environment, streams, callback, linked files, view titles, the loader's
// search) for the tool and the tests that reach into them.
#ifndef ZQHOST_API_H
#define ZQHOST_API_H

#include "Host/api_internal.h"
#include "Host/loader.h"
#include "zqread/host.h"

#endif
