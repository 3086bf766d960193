// bits/stdc++.h and using namespace std, std::freopen, then cin and cout unsynchronized from
// stdio; ends by exit(0).
#include <bits/stdc++.h>
using namespace std;

int main() {
  if (!std::freopen("vorna.in", "rt", stdin) || !std::freopen("vorna.out", "wt", stdout)) return 1;
  ios::sync_with_stdio(false);
  cin.tie(nullptr);
  long long a, b, c, d;
  if (!(cin >> a >> b >> c >> d)) return 1;
  for (int i = 0; i < 3000; i++) cout << a + b + c + d + i << '\n';
  exit(0);
}
