#include "app/core/later_services.h"

// Every stand-in has been replaced: the self-tests' entry is in app/selftest.
