#include "assetra/native/assetra_c_blocks.h"

#include "assetra/core/model/assetra_error.h"
#include "assetra/native/assetra_c_guard.h"
#include "assetra/native/assetra_c_log.h"
#include "assetra/native/assetra_c_records.h"

namespace {

using assetra_native::kOperationTag;

// The shared copy of a block that is called later, or null when there is
// nothing to call.
template <typename Block>
std::shared_ptr<const Block> heldBlock(const Block* block) {
  if (block == nullptr || block->callback == nullptr) return nullptr;
  return std::make_shared<const Block>(*block);
}

std::string resultText(bool result) { return result ? "1" : "0"; }

// What the error says, after "error code:".
std::string errorDetail(const AssetraError& error) {
  return std::to_string(error.code()) + " domain:" + error.domain() +
         " localizedDescription:" + error.localizedDescription();
}

void logLoadCompletion(AssetraCBlocks::LoadLog log, bool result,
                       const std::shared_ptr<AssetraError>& error,
                       const std::shared_ptr<AssetraModel>& model) {
  const std::string head =
      std::string(kOperationTag) + "Assetra load on complete with result:" + resultText(result);
  if (error) {
    const std::string line = head + "error code:" + errorDetail(*error);
    if (log == AssetraCBlocks::LoadLog::kPlain) {
      assetra_native::logDebug(line);
    } else {
      assetra_native::logInfo(line);
    }
  }
  if (log != AssetraCBlocks::LoadLog::kReporting) return;
  if (model) {
    assetra_native::logInfo(head);
  } else {
    assetra_native::logError(head + "but res model is null");
  }
}

// Calls a completion block with the records of (result, error, model).
void callComplete(const LoadCompleteBlock& block, bool result,
                  const std::shared_ptr<AssetraError>& error,
                  const std::shared_ptr<AssetraModel>& model) {
  const AssetraCRecordPtr<AssetraErrorC> errorRecord = AssetraCRecords::errorRecord(error);
  const AssetraCRecordPtr<AssetraModelC> modelRecord = AssetraCRecords::modelRecord(model);
  block.callback(block.context, result, errorRecord.get(), modelRecord.get());
}

}  // namespace

AssetraLoadProgressCallback AssetraCBlocks::progress(const LoadProgressBlock* block) {
  auto held = heldBlock(block);
  if (!held) return nullptr;
  return [held](float progress) { held->callback(held->context, progress); };
}

AssetraLoadCompletionCallback AssetraCBlocks::loadCompletion(const LoadCompleteBlock* block,
                                                             LoadLog log) {
  auto held = heldBlock(block);
  if (!held) return nullptr;
  return [held, log](bool result, std::shared_ptr<AssetraError> error,
                     std::shared_ptr<AssetraModel> model) {
    assetra_native::guardedVoid([&] {
      logLoadCompletion(log, result, error, model);
      callComplete(*held, result, error, model);
    });
  };
}

AssetraLoadCompletionCallback AssetraCBlocks::fetchCompletion(const LoadCompleteBlock* block) {
  auto held = heldBlock(block);
  if (!held) return nullptr;
  return [held](bool result, std::shared_ptr<AssetraError> error,
                std::shared_ptr<AssetraModel> model) {
    assetra_native::guardedVoid([&] {
      if (error) {
        assetra_native::logDebug(std::string(kOperationTag) +
                                 "Assetra fetch on complete with result:" + resultText(result) +
                                 " error code:" + errorDetail(*error));
      }
      callComplete(*held, result, error, model);
    });
  };
}

AssetraBatchLoadProgressCallback AssetraCBlocks::batchProgress(
    const BatchLoadProgressBlock* block) {
  auto held = heldBlock(block);
  if (!held) return nullptr;
  return [held](uint32_t completed, uint32_t total, float progress) {
    held->callback(held->context, completed, total, progress);
  };
}

AssetraBatchLoadCompletionCallback AssetraCBlocks::batchCompletion(
    const BatchLoadCompleteBlock* block) {
  auto held = heldBlock(block);
  if (!held) return nullptr;
  return [held](bool result, std::map<std::string, std::shared_ptr<AssetraError>> errors,
                ModelMap models) {
    assetra_native::guardedVoid([&] {
      const AssetraCRecordPtr<AssetraErrorMapC> errorList = AssetraCRecords::errorList(errors);
      const AssetraCRecordPtr<AssetraModelDictC> modelList = AssetraCRecords::modelList(models);
      held->callback(held->context, result, errorList.get(), modelList.get());
    });
  };
}

AssetraCBlocks::UpdateConfigsCompletion AssetraCBlocks::updateConfigsCompletion(
    const UpdateConfigsCompletionBlock* block) {
  auto held = heldBlock(block);
  if (!held) return nullptr;
  return [held](ModelMap models, std::shared_ptr<AssetraError> error) {
    assetra_native::guardedVoid([&] {
      const AssetraCRecordPtr<AssetraModelDictC> modelList = AssetraCRecords::modelList(models);
      const AssetraCRecordPtr<AssetraErrorC> errorRecord = AssetraCRecords::errorRecord(error);
      held->callback(held->context, modelList.get(), errorRecord.get());
    });
  };
}

AssetraCBlocks::AllConfigsCompletion AssetraCBlocks::allConfigsCompletion(
    const AllConfigsCompletionBlock* block) {
  auto held = heldBlock(block);
  if (!held) return nullptr;
  return [held](ModelMap models) {
    assetra_native::guardedVoid([&] {
      const AssetraCRecordPtr<AssetraModelDictC> modelList = AssetraCRecords::modelList(models);
      held->callback(held->context, modelList.get());
    });
  };
}
