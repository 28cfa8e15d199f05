#pragma once

// Everything the library offers: the parser, its records, the schema classes
// that bind each file kind, and property control.

#include "moxparser/dummy_parser.h"
#include "moxparser/ipriority.h"
#include "moxparser/json_helper.h"
#include "moxparser/nodes.h"
#include "moxparser/pipeline.h"
#include "moxparser/plugin.h"
#include "moxparser/propctrl.h"
#include "moxparser/records.h"
#include "moxparser/session.h"
#include "moxparser/target.h"
#include "moxparser/version.h"
