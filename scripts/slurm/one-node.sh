#!/usr/bin/env bash
# A Slurm cluster of this one machine, for trying the job array and for its
# test and benchmark: munge, the controller and the node's daemon, all under
# the folder DIR with their own configuration, socket, ports and logs, so
# nothing of the machine's own set-up is read or changed.
#
#   scripts/slurm/one-node.sh start DIR   starts it, waits for the node, and
#                                         prints the line to give sbatch, squeue
#                                         and scancel the cluster:
#                                         export SLURM_CONF=DIR/slurm.conf
#   scripts/slurm/one-node.sh stop DIR    stops what start started
#
# start exits 3, with the reason on standard error, where Slurm cannot start
# here (its programs missing, not run as root, a daemon refusing).
set -uo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd) || { echo "$2: cannot be made" >&2; exit 2; }

stop() {
  local pid
  for name in slurmd slurmctld munged; do
    [ -f "$dir/$name.pid" ] || continue
    pid=$(cat "$dir/$name.pid")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$dir/$name.pid"
  done
  # Job steps whose daemon went first.
  pkill -9 -f "slurmstepd.*$dir" 2>/dev/null
  return 0
}

cannot() { echo "Slurm cannot start here: $*" >&2; stop; exit 3; }

# A port nobody listens on, from a range apart from the usual ones.
free_port() {
  local port
  for port in $(shuf -i 20000-29999 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo 0
}

case $action in
stop) stop; exit 0 ;;
start) ;;
*) usage ;;
esac

for program in munged mungekey slurmctld slurmd sbatch squeue scancel sinfo; do
  command -v "$program" >/dev/null || [ -x "/usr/sbin/$program" ] || cannot "$program is not installed (Debian: slurmctld slurmd slurm-client munge)"
done
export PATH=$PATH:/usr/sbin
[ "$(id -u)" -eq 0 ] || cannot "the node's daemon must run as root to start jobs as their user"

mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
chmod 700 "$dir/munge"
rm -f "$dir/munge/key"
mungekey --create --keyfile="$dir/munge/key" >/dev/null 2>&1 || cannot "mungekey could not make a key"
munged --force --key-file="$dir/munge/key" --socket="$dir/munge/socket" \
  --pid-file="$dir/munged.pid" --log-file="$dir/munge/log" --seed-file="$dir/munge/seed" ||
  cannot "munged did not start: $(tail -n 2 "$dir/munge/log" 2>/dev/null)"

host=$(hostname -s)
cpus=$(nproc)
cat >"$dir/slurm.conf" <<CONF
ClusterName=quillo
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=300
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
# A cgroup.conf of its own keeps slurmd from reading the machine's.
echo "# no cgroups: jobs are tracked by their processes" >"$dir/cgroup.conf"
export SLURM_CONF=$dir/slurm.conf

slurmctld -f "$dir/slurm.conf" -i || cannot "slurmctld did not start: $(tail -n 3 "$dir/slurmctld.log" 2>/dev/null)"
slurmd -f "$dir/slurm.conf" || cannot "slurmd did not start: $(tail -n 3 "$dir/slurmd.log" 2>/dev/null)"

for _ in $(seq 150); do
  state=$(sinfo -h -n "$host" -o %t 2>/dev/null)
  case $state in idle*|mix*|alloc*) echo "export SLURM_CONF=$dir/slurm.conf"; exit 0 ;; esac
  sleep 0.2
done
cannot "the node did not come up (state '${state:-none}'): $(tail -n 3 "$dir/slurmd.log" 2>/dev/null)"
