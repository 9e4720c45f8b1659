"""An independent host of the flat C interface: python3's ctypes loads the
shared library and runs one init, pull, read and free cycle against the
build's development address. Prints "ok" and exits 0 when every step
worked.

    python3 konfa_c_host.py <library> <storage-root> <app-id> <app-key>
"""
import ctypes
import sys
import threading

library_path, root, app_id, app_key = sys.argv[1:5]
lib = ctypes.CDLL(library_path)
libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]
libc.free.restype = None


class KNZelBizSettings(ctypes.Structure):
    _fields_ = [("scene_ids", ctypes.c_char_p), ("config_type", ctypes.c_int32),
                ("zel_sdk_version", ctypes.c_char_p), ("model_params", ctypes.c_char_p),
                ("extra_params", ctypes.c_char_p)]


class KNConfig(ctypes.Structure):
    _fields_ = [("app_key", ctypes.c_char_p), ("system_id", ctypes.c_int32),
                ("target", ctypes.c_int32), ("start_flags", ctypes.c_int32),
                ("update_interval", ctypes.c_int32), ("app_id", ctypes.c_char_p),
                ("logic_environment", ctypes.c_char_p), ("platform", ctypes.c_int32),
                ("language", ctypes.c_char_p), ("sdk_version", ctypes.c_char_p),
                ("user_id", ctypes.c_char_p), ("lumid", ctypes.c_char_p),
                ("app_version", ctypes.c_char_p), ("os_version", ctypes.c_char_p),
                ("bundle_id", ctypes.c_char_p), ("zel_biz_settings", KNZelBizSettings),
                ("host_environment", ctypes.c_int32)]


# Strings the host frees itself: kept as raw pointers, not converted.
class KNData(ctypes.Structure):
    _fields_ = [("key", ctypes.c_void_p), ("value_type", ctypes.c_int32),
                ("value", ctypes.c_void_p), ("switch_state", ctypes.c_int32),
                ("exp_data", ctypes.c_void_p), ("condition_id", ctypes.c_void_p),
                ("debug_info", ctypes.c_void_p)]


class KNDataPair(ctypes.Structure):
    _fields_ = [("key", ctypes.c_void_p), ("data", KNData)]


class KNDataMap(ctypes.Structure):
    _fields_ = [("pairs", ctypes.POINTER(KNDataPair)), ("count", ctypes.c_int32)]


for record, size in ((KNZelBizSettings, 40), (KNConfig, 152), (KNData, 56), (KNDataPair, 64),
                     (KNDataMap, 16)):
    assert ctypes.sizeof(record) == size, (record.__name__, ctypes.sizeof(record))

LOG = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)
PULL = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.c_void_p)

lib.KNConfig_Init.argtypes = [ctypes.POINTER(KNConfig)]
lib.KNService_Create.restype = ctypes.c_void_p
lib.KNService_Destroy.argtypes = [ctypes.c_void_p]
lib.KNService_Init.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(KNConfig),
                               ctypes.c_void_p, LOG]
lib.KNService_Init.restype = ctypes.c_bool
lib.KNService_GetSDKVersion.argtypes = [ctypes.c_void_p]
lib.KNService_GetSDKVersion.restype = ctypes.c_char_p
lib.KNService_RequestFullRemoteData.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                ctypes.c_void_p, PULL]
lib.KNService_RequestFullRemoteData.restype = ctypes.c_bool
lib.KNService_SyncGetKonfaDataByKey.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
lib.KNService_SyncGetKonfaDataByKey.restype = ctypes.POINTER(KNData)
lib.KNService_SyncGetKonfaAllDataMap.argtypes = [ctypes.c_void_p]
lib.KNService_SyncGetKonfaAllDataMap.restype = ctypes.POINTER(KNDataMap)
lib.KNService_WaitForNetworkTasks.argtypes = [ctypes.c_int]
lib.KNService_WaitForNetworkTasks.restype = ctypes.c_bool

log_lines = []
log_lock = threading.Lock()


@LOG
def on_log(level, line, user_data):
    with log_lock:
        log_lines.append((level, line.decode()))


pulled = threading.Event()
pull_codes = []


@PULL
def on_pull(code, second, user_data):
    pull_codes.append((code, second))
    pulled.set()


def text(pointer):
    return ctypes.string_at(pointer).decode()


def free_fields(data):
    for name in ("key", "value", "exp_data", "condition_id", "debug_info"):
        libc.free(getattr(data, name))


config = KNConfig()
lib.KNConfig_Init(ctypes.byref(config))
assert (config.system_id, config.update_interval, config.platform, config.start_flags) == (
    10013, 14400, 13, 0)
assert config.logic_environment == b"" and config.app_id is None
config.app_id = app_id.encode()
config.app_key = app_key.encode()
config.user_id = b"python-host"

service = lib.KNService_Create()
assert service
assert lib.KNService_GetSDKVersion(service) == b"0.3.0"
assert lib.KNService_Init(service, root.encode(), ctypes.byref(config), None, on_log)
del config

assert lib.KNService_RequestFullRemoteData(service, b'{"host":"python","n":1.5}', None, on_pull)
assert pulled.wait(30), "no pull callback"
assert pull_codes == [(0, 0)], pull_codes

item = lib.KNService_SyncGetKonfaDataByKey(service, b"welcome.text")
assert item, "welcome.text missing"
assert (text(item.contents.key), text(item.contents.value), text(item.contents.exp_data),
        item.contents.switch_state) == ("welcome.text", "Hello", "exp-a", 1)
free_fields(item.contents)
libc.free(item)
assert not lib.KNService_SyncGetKonfaDataByKey(service, b"no.such.key")

items = lib.KNService_SyncGetKonfaAllDataMap(service)
keys = [text(items.contents.pairs[i].key) for i in range(items.contents.count)]
assert keys == ["limit.count", "res.banner", "welcome.text"], keys
for i in range(items.contents.count):
    libc.free(items.contents.pairs[i].key)
    free_fields(items.contents.pairs[i].data)
libc.free(items.contents.pairs)
libc.free(items)

lib.KNService_Destroy(service)
assert lib.KNService_WaitForNetworkTasks(30000)
with log_lock:
    assert any("KonfaService init success" in line for _, line in log_lines)
    assert not any(app_key in line for _, line in log_lines)
print("ok")
