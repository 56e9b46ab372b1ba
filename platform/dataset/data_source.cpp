#include "platform/dataset/data_source.h"

#include <algorithm>

#include "platform/dataset/query.h"
#include "platform/error.h"

namespace varno {

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  for (TQuery* detail : FDetails) detail->FDataSource = nullptr;
}

void TDataSource::SetDataSet(TQuery* query) {
  if (query == FDataSet) return;
  // A query whose masters lead back to this source would be its own master.
  for (TQuery* q = query; q != nullptr; q = q->FDataSource ? q->FDataSource->FDataSet : nullptr) {
    if (q->FDataSource == this) throw EDatabaseError("Circular datalinks are not allowed");
  }
  if (FDataSet) std::erase(FDataSet->FSources, this);
  FDataSet = query;
  if (FDataSet) FDataSet->FSources.push_back(this);
}

}  // namespace varno
