// A data source: shows a query, and is the master link that detail queries follow.
#pragma once

#include <vector>

namespace varno {

class TQuery;

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TQuery* DataSet() const { return FDataSet; }
  // Throws EDatabaseError "Circular datalinks are not allowed" when the query is a detail of
  // this source, directly or further down.
  void SetDataSet(TQuery* query);

 private:
  friend class TQuery;
  TQuery* FDataSet = nullptr;
  std::vector<TQuery*> FDetails;  // queries that take this source as their master
};

}  // namespace varno
