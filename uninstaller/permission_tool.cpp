#include "uninstaller/permission_tool.h"

#include <string>

#include "engine/fs/file_layer.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

UninstallExit WritePermissionTool(RunContext& ctx) {
  const std::u16string path = InFolder(ctx.session.TempFolder, kPermissionToolFile);
  // The engine only looks whether the file is there: a copy of an earlier run
  // must never pass for this one's.
  DeleteFileQuietly(ctx, path);
  const auto bytes = ctx.platform.resources.OwnRcData(kPermissionToolResourceId);
  if (!bytes || bytes->empty()) return UninstallExit::PermissionToolNotWritten;
  try {
    {
      const ScopedSlot slot(ctx);
      OpenForBinaryOutput(ctx, path, slot.get());
      WriteBytes(ctx, slot.get(), *bytes);
    }
    if (ReadFileBytes(ctx, path) == *bytes) return UninstallExit::Removed;
  } catch (const NumberedError&) {
  }
  DeleteFileQuietly(ctx, path);
  return UninstallExit::PermissionToolNotWritten;
}

}  // namespace kvo
