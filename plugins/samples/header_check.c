/* The interface header compiles as C, as plug-in authors include it. */
#include "plugins/korvan_plugin.h"

/* A reader's suffix entry in plain C. */
void KVREADSUFFIX(char suffix[KV_SUFFIX_SIZE]) {
  suffix[0] = 'c';
  suffix[1] = '\0';
}

/* Each entry type is a function pointer of C types only. */
static const KVSIMCUTWORK_fn cut_entry_type_check = 0;
static const KVSYNCGET_fn sync_entry_type_check = 0;
int kv_header_check_sizes(void) {
  (void)cut_entry_type_check;
  (void)sync_entry_type_check;
  return (int)sizeof(kv_path_value) == KV_PATH_VALUE_SIZE && sizeof(kv_color) == 4;
}
