"""An independent host of the resource client's flat C interface: python3's
ctypes loads the shared library and runs init, a handle, one load and one
lookup that it frees, against the build's development address. Prints
"ok" and exits 0 when every step worked.

    python3 assetra_c_host.py <library> <kv-root> <resource-root> <app-id> <app-key>
"""
import ctypes
import os
import sys
import threading

library_path, kv_root, resource_root, app_id, app_key = sys.argv[1:6]
lib = ctypes.CDLL(library_path)
libc = ctypes.CDLL(None)
libc.free.argtypes = [ctypes.c_void_p]
libc.free.restype = None


class AssetraInitConfigC(ctypes.Structure):
    _fields_ = [("appVersion", ctypes.c_char_p), ("lumid", ctypes.c_char_p),
                ("deviceType", ctypes.c_char_p), ("systemVersion", ctypes.c_char_p),
                ("isDebugPackage", ctypes.c_bool), ("resourceRootPath", ctypes.c_char_p),
                ("kvRootPath", ctypes.c_char_p), ("reservedText", ctypes.c_char_p),
                ("isMultiProcess", ctypes.c_bool), ("isMainProcess", ctypes.c_bool),
                ("hostEnvironment", ctypes.c_int32), ("platform", ctypes.c_int32),
                ("startFlags", ctypes.c_int32), ("updateInterval", ctypes.c_int32)]


class AssetraAppIdentityC(ctypes.Structure):
    _fields_ = [("appId", ctypes.c_char_p), ("appKey", ctypes.c_char_p),
                ("env", ctypes.c_char_p)]


class AssetraStringPairC(ctypes.Structure):
    _fields_ = [("key", ctypes.c_void_p), ("value", ctypes.c_void_p)]


class AssetraStringPairArrayC(ctypes.Structure):
    _fields_ = [("pairs", ctypes.POINTER(AssetraStringPairC)), ("count", ctypes.c_int32)]


# Texts the host frees itself: kept as raw pointers, not converted.
MODEL_TEXTS = ("id", "md5", "downloadUrl", "fileExtra", "localPath", "homeDirectory",
               "sourceRelativeLocalPath", "relativeLocalPath", "sourceLocalPath")


class AssetraModelC(ctypes.Structure):
    _fields_ = [("id", ctypes.c_void_p), ("version", ctypes.c_int32),
                ("size", ctypes.c_int32), ("md5", ctypes.c_void_p),
                ("innerMd5", ctypes.POINTER(AssetraStringPairArrayC)),
                ("downloadUrl", ctypes.c_void_p), ("fileExtra", ctypes.c_void_p),
                ("noNeedUnZip", ctypes.c_int32), ("localPath", ctypes.c_void_p),
                ("homeDirectory", ctypes.c_void_p), ("sourceRelativeLocalPath", ctypes.c_void_p),
                ("relativeLocalPath", ctypes.c_void_p), ("sourceLocalPath", ctypes.c_void_p),
                ("timestamp", ctypes.c_int32), ("modelFlag", ctypes.c_bool),
                ("errorCode", ctypes.c_int32), ("errorMessage", ctypes.c_char_p)]


class AssetraErrorC(ctypes.Structure):
    _fields_ = [("domain", ctypes.c_char_p), ("code", ctypes.c_int32),
                ("localizedDescription", ctypes.c_char_p)]


PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_float)
COMPLETE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_bool, ctypes.POINTER(AssetraErrorC),
                            ctypes.POINTER(AssetraModelC))
LOG = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p)


class LoadProgressBlock(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("callback", PROGRESS)]


class LoadCompleteBlock(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("callback", COMPLETE)]


for record, size in ((AssetraInitConfigC, 88), (AssetraAppIdentityC, 24), (AssetraModelC, 120),
                     (AssetraStringPairArrayC, 16), (AssetraErrorC, 24),
                     (LoadProgressBlock, 16), (LoadCompleteBlock, 16)):
    assert ctypes.sizeof(record) == size, (record.__name__, ctypes.sizeof(record))

lib.setAssetraLogImpl.argtypes = [LOG]
lib.initAssetraNative.argtypes = [ctypes.POINTER(AssetraInitConfigC)]
lib.getAssetraNative.argtypes = [ctypes.POINTER(AssetraAppIdentityC)]
lib.getAssetraNative.restype = ctypes.c_void_p
lib.releaseAssetraNative.argtypes = [ctypes.c_void_p]
lib.loadWithIdNative.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                 ctypes.POINTER(LoadProgressBlock),
                                 ctypes.POINTER(LoadCompleteBlock)]
lib.loadWithIdNative.restype = ctypes.c_int32
lib.resWithIdNative.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_bool]
lib.resWithIdNative.restype = ctypes.POINTER(AssetraModelC)
lib.KNService_WaitForNetworkTasks.argtypes = [ctypes.c_int]
lib.KNService_WaitForNetworkTasks.restype = ctypes.c_bool

log_lines = []
log_lock = threading.Lock()


@LOG
def on_log(level, text):
    with log_lock:
        log_lines.append((level, text.decode()))


progress_seen = []
completed = threading.Event()
outcome = {}


@PROGRESS
def on_progress(context, progress):
    progress_seen.append(progress)


@COMPLETE
def on_complete(context, result, error, model):
    # The records are the library's: read, never freed.
    outcome["result"] = result
    outcome["error"] = bool(error)
    outcome["id"] = ctypes.string_at(model.contents.id).decode()
    outcome["path"] = ctypes.string_at(model.contents.localPath).decode()
    completed.set()


def free_model(model):
    record = model.contents
    for name in MODEL_TEXTS:
        libc.free(getattr(record, name))
    inner = record.innerMd5
    if inner:
        for i in range(inner.contents.count):
            libc.free(inner.contents.pairs[i].key)
            libc.free(inner.contents.pairs[i].value)
        libc.free(ctypes.cast(inner.contents.pairs, ctypes.c_void_p))
        libc.free(ctypes.cast(inner, ctypes.c_void_p))
    libc.free(ctypes.cast(model, ctypes.c_void_p))


lib.setAssetraLogImpl(on_log)
config = AssetraInitConfigC(appVersion=b"1.0.0", lumid=b"python-host", deviceType=b"pc",
                            systemVersion=b"12", resourceRootPath=resource_root.encode(),
                            kvRootPath=kv_root.encode(), platform=13, startFlags=0,
                            updateInterval=14400)
lib.initAssetraNative(ctypes.byref(config))
del config
identity = AssetraAppIdentityC(app_id.encode(), app_key.encode(), b"online")
handle = lib.getAssetraNative(ctypes.byref(identity))
del identity
assert handle, "no handle"

progress = LoadProgressBlock(None, on_progress)
complete = LoadCompleteBlock(None, on_complete)
assert lib.loadWithIdNative(handle, b"r1", ctypes.byref(progress), ctypes.byref(complete)) == 0
del progress, complete
assert completed.wait(30), "no completion"
assert outcome["result"] and not outcome["error"] and outcome["id"] == "r1", outcome
assert progress_seen and progress_seen[-1] == 1.0, progress_seen
with open(os.path.join(outcome["path"], "a.txt")) as installed:
    assert installed.read() == "content-r1"

model = lib.resWithIdNative(handle, b"r1", True)
assert model and model.contents.errorCode == 0 and model.contents.version == 1
assert model.contents.errorMessage == b""
assert ctypes.string_at(model.contents.id) == b"r1"
assert model.contents.innerMd5.contents.count == 1
free_model(model)
missing = lib.resWithIdNative(handle, b"nope", False)
assert missing.contents.errorCode == 90001 and missing.contents.errorMessage == b"Res not exist"
free_model(missing)

lib.releaseAssetraNative(handle)
assert lib.KNService_WaitForNetworkTasks(30000)
lib.setAssetraLogImpl(LOG())
with log_lock:
    assert (2, "[Assetra_C]loadWithIdNative:r1") in log_lines
    assert (2, "[AssetraService_C]init Assetra SDK finished") in log_lines
    assert not any(app_key in text for _, text in log_lines)
print("ok")
