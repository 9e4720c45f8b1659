// The flat C interface's callback blocks as the resource client's
// callbacks. Each block is copied into a record of shared ownership that
// the returned function holds, so the host's block may go as soon as the
// call returns (its context must stay valid until the last call). A null
// block or a block with a null callback gives an empty function, which
// the resource client skips.
//
// Each function converts what it receives into C records, calls the block
// on the reporting thread and releases the records when the block
// returns. It never throws: a call whose records cannot be built (out of
// memory) does not reach the block.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "assetra/core/load_manager/assetra_load_callbacks.h"
#include "assetra/native/assetra_c_api.h"

class AssetraCBlocks {
 public:
  using ModelMap = std::map<std::string, std::shared_ptr<AssetraModel>>;
  using AllConfigsCompletion = std::function<void(ModelMap)>;
  using UpdateConfigsCompletion = std::function<void(ModelMap, std::shared_ptr<AssetraError>)>;

  // How a single-load completion logs before the block: plain logs an
  // error at level 1; reporting logs it at level 2, then the result, at
  // level 4 when the model is empty.
  enum class LoadLog { kPlain, kReporting };

  static AssetraLoadProgressCallback progress(const LoadProgressBlock* block);
  static AssetraLoadCompletionCallback loadCompletion(const LoadCompleteBlock* block,
                                                      LoadLog log);
  // Logs an error at level 1 with the fetch's own words.
  static AssetraLoadCompletionCallback fetchCompletion(const LoadCompleteBlock* block);
  static AssetraBatchLoadProgressCallback batchProgress(const BatchLoadProgressBlock* block);
  static AssetraBatchLoadCompletionCallback batchCompletion(const BatchLoadCompleteBlock* block);
  static UpdateConfigsCompletion updateConfigsCompletion(const UpdateConfigsCompletionBlock* block);
  static AllConfigsCompletion allConfigsCompletion(const AllConfigsCompletionBlock* block);
};
