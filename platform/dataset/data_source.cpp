#include "platform/dataset/data_source.h"

#include <algorithm>

#include "platform/dataset/query.h"

namespace varno {

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  for (TQuery* detail : FDetails) detail->FDataSource = nullptr;
}

void TDataSource::SetDataSet(TQuery* query) {
  if (query == FDataSet) return;
  // Each detail of this source is to follow the query from now on.
  for (const TQuery* detail : FDetails) detail->CheckCanFollow(query);
  if (FDataSet) std::erase(FDataSet->FSources, this);
  FDataSet = query;
  if (FDataSet) FDataSet->FSources.push_back(this);
}

}  // namespace varno
