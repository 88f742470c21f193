// The file-system layer: every file and folder operation of the engine.
#pragma once

#include "engine/fs/file_moves.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/listing.h"
#include "engine/fs/long_path.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/pauses.h"
#include "engine/fs/text_codec.h"
#include "engine/fs/text_files.h"
