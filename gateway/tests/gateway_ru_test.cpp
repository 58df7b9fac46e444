#include "gateway_fixture.h"
