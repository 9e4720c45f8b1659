/* The layout of the flat interface's records as a C compiler sees it:
 * natural alignment with 64-bit pointers and 32-bit integers. Prints each
 * mismatch and exits 1 when there is one. */
#include "konfa/konfa_c_api.h"
#include "tests/support/c_layout_check.h"

int main(void) {
  const CLayoutCheck checks[] = {
      AT(KNZelBizSettings, scene_ids, 0),
      AT(KNZelBizSettings, config_type, 8),
      AT(KNZelBizSettings, zel_sdk_version, 16),
      AT(KNZelBizSettings, model_params, 24),
      AT(KNZelBizSettings, extra_params, 32),
      SIZE(KNZelBizSettings, 40),

      AT(KNConfig, app_key, 0),
      AT(KNConfig, system_id, 8),
      AT(KNConfig, target, 12),
      AT(KNConfig, start_flags, 16),
      AT(KNConfig, update_interval, 20),
      AT(KNConfig, app_id, 24),
      AT(KNConfig, logic_environment, 32),
      AT(KNConfig, platform, 40),
      AT(KNConfig, language, 48),
      AT(KNConfig, sdk_version, 56),
      AT(KNConfig, user_id, 64),
      AT(KNConfig, lumid, 72),
      AT(KNConfig, app_version, 80),
      AT(KNConfig, os_version, 88),
      AT(KNConfig, bundle_id, 96),
      AT(KNConfig, zel_biz_settings, 104),
      AT(KNConfig, host_environment, 144),
      SIZE(KNConfig, 152),

      AT(KNData, key, 0),
      AT(KNData, value_type, 8),
      AT(KNData, value, 16),
      AT(KNData, switch_state, 24),
      AT(KNData, exp_data, 32),
      AT(KNData, condition_id, 40),
      AT(KNData, debug_info, 48),
      SIZE(KNData, 56),

      AT(KNZelData, exp_data, 0),
      AT(KNZelData, condition_id, 8),
      SIZE(KNZelData, 16),

      AT(KNDataPair, key, 0),
      AT(KNDataPair, data, 8),
      SIZE(KNDataPair, 64),

      AT(KNDataMap, pairs, 0),
      AT(KNDataMap, count, 8),
      SIZE(KNDataMap, 16),

      AT(KNEventListener, init_user_data, 0),
      AT(KNEventListener, add_user_data, 8),
      AT(KNEventListener, change_user_data, 16),
      AT(KNEventListener, delete_user_data, 24),
      AT(KNEventListener, update_user_data, 32),
      AT(KNEventListener, on_local_data_init, 40),
      AT(KNEventListener, on_data_add, 48),
      AT(KNEventListener, on_data_change, 56),
      AT(KNEventListener, on_biz_data_update, 64),
      AT(KNEventListener, on_all_data_updated, 72),
      AT(KNEventListener, on_data_delete, 80),
      SIZE(KNEventListener, 88),
  };
  return c_layout_report(checks, sizeof(checks) / sizeof(checks[0]));
}
