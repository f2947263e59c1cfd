# What the benchmark scripts work their figures out with (sourced by them).
#   median       the median of the numbers on standard input, one a line
#   largest      the largest of them
#   ratio A B    A / B to two places (0 when B is 0)
#   seconds MS   milliseconds as seconds to one place
#   mib KIB      KiB as MiB, whole
#   load         the one-minute load average now
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
largest() { sort -n | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.1f", ms / 1000 }'; }
mib() { awk -v kb="$1" 'BEGIN { printf "%.0f", kb / 1024 }'; }
load() { cut -d' ' -f1 /proc/loadavg; }
