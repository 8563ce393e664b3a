// The AppImage runtime: the ELF program at the front of the image file. The squashfs image of
// the AppDir starts where this ELF file ends. The runtime mounts it read-only through FUSE on a
// fresh "<tmp>/.mount_..." folder (or, without FUSE, extracts it into such a folder), runs its
// AppRun with our arguments, passes on every terminating signal sent to us, and cleans up once
// it has ended, exiting with the app's own status (or ending by the signal that ended the app).
// The app never outlives the runtime, and what a killed runtime left behind goes at the next start.
//
// It is linked statically so that it needs nothing from the host but the kernel's FUSE (and, as
// a normal user, the fusermount3 helper).
#define _GNU_SOURCE
#include <squashfuse/ll.h>

#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Start-up failures end with the same status and style as the app's own.
#define EXIT_STARTUP_FAILURE 101

static void die(const char* what, const char* detail) {
  if (detail)
    fprintf(stderr, "lumeto AppImage: %s: %s\n", what, detail);
  else
    fprintf(stderr, "lumeto AppImage: %s\n", what);
  exit(EXIT_STARTUP_FAILURE);
}

// ---- Where the image starts ---------------------------------------------------------------------

// The end of the ELF file: the furthest of its section table, sections and segments.
static long long elf_end(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  Elf64_Ehdr eh;
  long long end = -1;
  if (pread(fd, &eh, sizeof eh, 0) != (ssize_t)sizeof eh ||
      memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_phentsize != sizeof(Elf64_Phdr)) {
    close(fd);
    return -1;
  }
  end = (long long)(eh.e_shoff + (Elf64_Off)eh.e_shentsize * eh.e_shnum);
  for (int i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    if (pread(fd, &sh, sizeof sh, (off_t)(eh.e_shoff + (Elf64_Off)i * sizeof sh)) !=
        (ssize_t)sizeof sh) {
      end = -1;
      break;
    }
    if (sh.sh_type != SHT_NOBITS && (long long)(sh.sh_offset + sh.sh_size) > end)
      end = (long long)(sh.sh_offset + sh.sh_size);
  }
  for (int i = 0; end >= 0 && i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (pread(fd, &ph, sizeof ph, (off_t)(eh.e_phoff + (Elf64_Off)i * sizeof ph)) !=
        (ssize_t)sizeof ph) {
      end = -1;
      break;
    }
    if ((long long)(ph.p_offset + ph.p_filesz) > end) end = (long long)(ph.p_offset + ph.p_filesz);
  }
  close(fd);
  return end;
}

// ---- Extraction ---------------------------------------------------------------------------------

static int write_file(sqfs* fs, sqfs_inode* inode, const char* path) {
  // A fresh inode even when the name exists: the old file may be a running executable or a link.
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  static char buf[1 << 17];
  sqfs_off_t size = (sqfs_off_t)inode->xtra.reg.file_size;
  for (sqfs_off_t off = 0; off < size;) {
    sqfs_off_t chunk = size - off < (sqfs_off_t)sizeof buf ? size - off : (sqfs_off_t)sizeof buf;
    if (sqfs_read_range(fs, inode, off, &chunk, buf) != SQFS_OK || chunk <= 0) {
      close(fd);
      errno = EIO;
      return -1;
    }
    for (sqfs_off_t done = 0; done < chunk;) {
      ssize_t n = write(fd, buf + done, (size_t)(chunk - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        close(fd);
        return -1;
      }
      done += n;
    }
    off += chunk;
  }
  if (fchmod(fd, inode->base.mode & 07777) != 0 || close(fd) != 0) return -1;
  return 0;
}

static int make_dir(const char* path, mode_t mode) {
  // Directories stay writable by their owner so that the tree can be removed again.
  mode = (mode & 07777) | S_IRWXU;
  if (mkdir(path, mode) == 0) return 0;
  struct stat st;
  if (errno != EEXIST || lstat(path, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (unlink(path) != 0 || mkdir(path, mode) != 0) return -1;
    return 0;
  }
  return chmod(path, mode);
}

static int make_link(sqfs* fs, sqfs_inode* inode, const char* path) {
  size_t size = 0;
  if (sqfs_readlink(fs, inode, NULL, &size) != SQFS_OK) return -1;
  char* target = malloc(size + 1);
  if (!target) return -1;
  size += 1;
  int rc = -1;
  if (sqfs_readlink(fs, inode, target, &size) == SQFS_OK) {
    if (unlink(path) == 0 || errno == ENOENT) rc = symlink(target, path);
  }
  free(target);
  return rc;
}

// Unpacks the whole image into `dest` (created when missing). Returns 0 on success.
static int extract(const char* image, size_t offset, const char* dest) {
  sqfs fs;
  if (sqfs_open_image(&fs, image, offset) != SQFS_OK) return -1;
  fcntl(fs.fd, F_SETFD, FD_CLOEXEC);
  int rc = make_dir(dest, 0755);
  sqfs_traverse trv;
  if (rc == 0 && sqfs_traverse_open(&trv, &fs, sqfs_inode_root(&fs)) != SQFS_OK) rc = -1;
  if (rc == 0) {
    sqfs_err err = SQFS_OK;
    char path[PATH_MAX];
    while (rc == 0 && sqfs_traverse_next(&trv, &err)) {
      if (trv.dir_end) continue;
      if (snprintf(path, sizeof path, "%s/%s", dest, trv.path) >= (int)sizeof path) {
        rc = -1;
        break;
      }
      sqfs_inode inode;
      if (sqfs_inode_get(&fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
        rc = -1;
        break;
      }
      switch (inode.base.mode & S_IFMT) {
        case S_IFDIR:
          rc = make_dir(path, inode.base.mode);
          break;
        case S_IFREG:
          rc = write_file(&fs, &inode, path);
          break;
        case S_IFLNK:
          rc = make_link(&fs, &inode, path);
          break;
        default:
          break;  // an AppDir holds no devices, pipes or sockets
      }
      if (rc != 0)
        fprintf(stderr, "lumeto AppImage: cannot extract %s: %s\n", path, strerror(errno));
    }
    if (err != SQFS_OK) rc = -1;
    sqfs_traverse_close(&trv);
  }
  sqfs_destroy(&fs);
  close(fs.fd);
  return rc;
}

static int remove_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st;
  (void)ftw;
  return (type == FTW_DP ? rmdir(path) : unlink(path)) == 0 ? 0 : -1;
}

// Never follows links and never enters another file system (a mount inside the tree).
static void remove_tree(const char* path) {
  nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// ---- FUSE mount ---------------------------------------------------------------------------------

struct mount {
  sqfs_ll* ll;
  struct fuse_session* session;
  pthread_t server;
};

static void* serve(void* arg) {
  fuse_session_loop((struct fuse_session*)arg);
  return NULL;
}

// Mounts the image read-only on `dir` and serves it from a thread. Returns 0 on success.
static int mount_image(struct mount* m, const char* image, size_t offset, const char* dir) {
  // Test switch: makes the mount fail as it does on a host without FUSE.
  const char* no_fuse = getenv("LUMETO_APPIMAGE_NO_FUSE");
  if (no_fuse && strcmp(no_fuse, "1") == 0) return -1;
  if (access("/dev/fuse", R_OK | W_OK) != 0) return -1;

  m->ll = sqfs_ll_open(image, offset);
  if (!m->ll) return -1;
  fcntl(m->ll->fs.fd, F_SETFD, FD_CLOEXEC);

  struct fuse_lowlevel_ops ops;
  memset(&ops, 0, sizeof ops);
  ops.getattr = sqfs_ll_op_getattr;
  ops.opendir = sqfs_ll_op_opendir;
  ops.releasedir = sqfs_ll_op_releasedir;
  ops.readdir = sqfs_ll_op_readdir;
  ops.lookup = sqfs_ll_op_lookup;
  ops.open = sqfs_ll_op_open;
  ops.create = sqfs_ll_op_create;
  ops.release = sqfs_ll_op_release;
  ops.read = sqfs_ll_op_read;
  ops.readlink = sqfs_ll_op_readlink;
  ops.listxattr = sqfs_ll_op_listxattr;
  ops.getxattr = sqfs_ll_op_getxattr;
  ops.forget = sqfs_ll_op_forget;
  ops.statfs = stfs_ll_op_statfs;

  char fsname[PATH_MAX + 16];
  snprintf(fsname, sizeof fsname, "fsname=%s", image);
  // fsname may hold commas; FUSE reads "\," as a literal comma.
  char escaped[2 * sizeof fsname];
  size_t j = 0;
  for (size_t i = 0; fsname[i] && j + 2 < sizeof escaped; ++i) {
    if (fsname[i] == ',' || fsname[i] == '\\') escaped[j++] = '\\';
    escaped[j++] = fsname[i];
  }
  escaped[j] = '\0';
  char* argv[] = {"lumeto-appimage", "-o", "ro,nodev,nosuid,subtype=lumeto-appimage", "-o",
                  escaped,           NULL};
  struct fuse_args args = FUSE_ARGS_INIT(5, argv);
  sqfs_ll_chan chan;
  if (sqfs_ll_mount(&chan, dir, &args, &ops, sizeof ops, m->ll) != SQFS_OK) {
    sqfs_ll_destroy(m->ll);
    free(m->ll);
    m->ll = NULL;
    return -1;
  }
  m->session = chan.session;
  if (pthread_create(&m->server, NULL, serve, m->session) != 0) {
    fuse_session_unmount(m->session);
    fuse_session_destroy(m->session);
    sqfs_ll_destroy(m->ll);
    free(m->ll);
    return -1;
  }
  return 0;
}

static void unmount_image(struct mount* m) {
  fuse_session_exit(m->session);
  // Detaches the mount; the kernel then ends the connection and the serving thread returns.
  fuse_session_unmount(m->session);
  pthread_join(m->server, NULL);
  fuse_session_destroy(m->session);
  sqfs_ll_destroy(m->ll);
  free(m->ll);
}

// ---- Signals ------------------------------------------------------------------------------------

// Terminating signals that come from outside and belong to the app. Faults (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS) and SIGABRT are the runtime's own; SIGKILL and SIGSTOP cannot
// be caught. The real-time signals are added at run time.
static const int forwarded[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,
                                SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF,
                                SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,    SIGSTKFLT};

// Builds the set of signals to pass on: those above and the real-time ones, less any that we
// inherited ignored (as under nohup), which stay ignored for us and the app alike.
static void forwarded_signals(sigset_t* set) {
  sigemptyset(set);
  for (int sig = 1; sig < NSIG; ++sig) {
    int wanted = sig >= SIGRTMIN && sig <= SIGRTMAX;
    for (size_t i = 0; !wanted && i < sizeof forwarded / sizeof *forwarded; ++i)
      wanted = forwarded[i] == sig;
    struct sigaction old;
    if (!wanted || sigaction(sig, NULL, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    sigaddset(set, sig);
  }
}

// Takes a pending signal from `set` without waiting: the signal, or 0. Signals the runtime
// caused itself (SIGPIPE or SIGXFSZ from its own writes) are dropped, not passed on.
static int take_pending(const sigset_t* set) {
  static const struct timespec now = {0, 0};
  siginfo_t info;
  int sig;
  while ((sig = sigtimedwait(set, &info, &now)) > 0) {
    if (info.si_code == SI_USER && info.si_pid == getpid()) continue;
    return sig;
  }
  return 0;
}

// ---- Running the app ----------------------------------------------------------------------------

// Runs <dir>/AppRun with our arguments and waits for it, passing on the signals in `pass`.
// Returns its wait status; when one of them came before the app could start, the app is not
// started and the status is that of a process ended by it.
static int run_app(const char* dir, int argc, char** argv, const sigset_t* pass) {
  int early = take_pending(pass);
  if (early) return early;
  char apprun[PATH_MAX];
  if (snprintf(apprun, sizeof apprun, "%s/AppRun", dir) >= (int)sizeof apprun) return -1;
  char** child_argv = calloc((size_t)argc + 1, sizeof *child_argv);
  if (!child_argv) return -1;
  child_argv[0] = apprun;
  for (int i = 1; i < argc; ++i) child_argv[i] = argv[i];

  // The app starts with nothing blocked and the dispositions we inherited: default for the
  // signals we pass on, ignored for the ones we were started with ignored.
  sigset_t none, defaults = *pass;
  sigemptyset(&none);
  sigaddset(&defaults, SIGCHLD);
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  // The child tells us through this pipe why it could not start the app; a successful exec
  // closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    free(child_argv);
    return -1;
  }
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on: the FUSE thread may hold locks we copied.
    // The app must end with us: once we are gone its mount is dead and nobody would clean up.
    // The signal is tied to the thread that forked, this main thread, which lives until we end.
    int err = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
      err = errno;
    else if (getppid() != parent)
      _exit(EXIT_STARTUP_FAILURE);  // we died before the signal was set: nothing to run for
    for (int sig = 1; !err && sig < NSIG; ++sig)
      if (sigismember(&defaults, sig) == 1) sigaction(sig, &dfl, NULL);
    if (!err) {
      sigprocmask(SIG_SETMASK, &none, NULL);
      execve(apprun, child_argv, environ);
      err = errno;
    }
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(EXIT_STARTUP_FAILURE);
  }
  int fork_err = child < 0 ? errno : 0;
  close(report[1]);
  int err = 0;
  ssize_t got = child < 0 ? 0 : read(report[0], &err, sizeof err);
  close(report[0]);
  free(child_argv);
  if (child < 0 || got == (ssize_t)sizeof err) {
    if (child > 0) waitpid(child, NULL, 0);
    fprintf(stderr, "lumeto AppImage: cannot run %s: %s\n", apprun,
            strerror(child < 0 ? fork_err : err));
    return -1;
  }

  sigset_t waited = *pass;
  sigaddset(&waited, SIGCHLD);
  for (;;) {
    int status;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return -1;
    siginfo_t info;
    int sig = sigwaitinfo(&waited, &info);
    if (sig <= 0 || sig == SIGCHLD) continue;
    if (info.si_code == SI_USER && info.si_pid == getpid()) continue;
    kill(child, sig);
  }
}

static void make_env(const char* image, const char* appdir, const char* argv0) {
  setenv("APPIMAGE", image, 1);
  setenv("APPDIR", appdir, 1);
  setenv("ARGV0", argv0 ? argv0 : "", 1);
}

// ---- The folder the image is run from -----------------------------------------------------------

// Whether nobody but us and root can change what the canonical absolute `path` names: every
// directory on it, from the root down, belongs to us or to root and is writable by nobody else,
// unless it is sticky (then others can neither rename nor remove what we make in it). Otherwise
// another user could swap our folder for one of theirs between our making it and our running
// from it. Walked through descriptors, never following a link.
static int is_private_path(const char* path) {
  char copy[PATH_MAX];
  if (path[0] != '/' || snprintf(copy, sizeof copy, "%s", path) >= (int)sizeof copy) return 0;
  uid_t uid = geteuid();
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  char* save = NULL;
  for (char* part = copy; fd >= 0; part = NULL) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != uid && st.st_uid != 0) ||
        ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)))
      break;
    const char* name = strtok_r(part, "/", &save);
    if (!name) {
      close(fd);
      return 1;
    }
    int next = openat(fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  if (fd >= 0) close(fd);
  return 0;
}

// Puts the canonical form of `path` in `out` (PATH_MAX bytes) when it is a private directory.
static int private_dir(const char* path, char* out) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && realpath(path, out) &&
         is_private_path(out);
}

// Chooses where our folder goes: TMPDIR (made absolute, as the app and what it starts must find
// APPDIR from any working directory) when it names a directory, and /tmp when it names none.
// A TMPDIR that others can change is refused, and a private folder taken instead:
// XDG_RUNTIME_DIR, else /tmp.
static int choose_base(char* out) {
  const char* tmp = getenv("TMPDIR");
  struct stat st;
  if (tmp && *tmp && stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (private_dir(tmp, out)) return 1;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    int ok = runtime && runtime[0] == '/' && private_dir(runtime, out);
    if (!ok) ok = private_dir("/tmp", out);
    if (ok)
      fprintf(stderr,
              "lumeto AppImage: TMPDIR %s can be changed by other users; using %s instead\n", tmp,
              out);
    return ok;
  }
  return private_dir("/tmp", out);
}

// Our folder "<base>/.mount_LumetoXXXXXX" and, beside it, "<folder>.lock", which we hold locked
// while we run. A folder whose lock nobody holds was left by a runtime that did not end normally
// (killed with SIGKILL, say), and the next start removes it.
struct workdir {
  char dir[PATH_MAX];
  char lock[PATH_MAX];
  int lock_fd;
};

static const char LOCK_SUFFIX[] = ".lock";
#define LOCK_SUFFIX_LEN (sizeof LOCK_SUFFIX - 1)

static int same_file(int fd, const char* path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && lstat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

static int join(char* out, const char* base, const char* name) {
  return snprintf(out, PATH_MAX, "%s%s%s", base, strcmp(base, "/") == 0 ? "" : "/", name) <
         PATH_MAX;
}

// Makes our folder and its lock in `base`. Returns 0 on success.
static int make_workdir(const char* base, struct workdir* w) {
  for (int tries = 0; tries < 100; ++tries) {
    if (!join(w->lock, base, ".mount_LumetoXXXXXX.lock")) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = mkostemps(w->lock, LOCK_SUFFIX_LEN, O_CLOEXEC);
    if (fd < 0) return -1;
    // Another start clearing up may take the new file for a left-over before we lock it, and
    // remove it: then the name no longer leads to our file.
    if (flock(fd, LOCK_EX) != 0 || !same_file(fd, w->lock)) {
      close(fd);
      continue;
    }
    snprintf(w->dir, sizeof w->dir, "%.*s", (int)(strlen(w->lock) - LOCK_SUFFIX_LEN), w->lock);
    if (mkdir(w->dir, 0700) == 0) {
      w->lock_fd = fd;
      return 0;
    }
    int err = errno;
    unlink(w->lock);
    close(fd);
    if (err != EEXIST) {
      errno = err;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Whether `dir` is a mount point of our image made by this user, as /proc/self/mountinfo says.
static int is_our_mount(const char* dir) {
  FILE* f = fopen("/proc/self/mountinfo", "re");
  if (!f) return 0;
  char want_user[32];
  snprintf(want_user, sizeof want_user, "user_id=%u", (unsigned)geteuid());
  char* line = NULL;
  size_t cap = 0;
  int found = 0;
  while (!found && getline(&line, &cap, f) > 0) {
    // id parent dev root mountpoint options [optional...] - fstype source super-options
    char* save = NULL;
    char* field[5];
    int n = 0;
    for (char* t = strtok_r(line, " \n", &save); t && n < 5; t = strtok_r(NULL, " \n", &save))
      field[n++] = t;
    if (n < 5) continue;
    // The kernel writes space, tab, newline and backslash as \ooo.
    char point[PATH_MAX];
    size_t j = 0;
    for (const char* p = field[4]; *p && j + 1 < sizeof point; ++j) {
      if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
          p[3] <= '7') {
        point[j] = (char)((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
        p += 4;
      } else {
        point[j] = *p++;
      }
    }
    point[j] = '\0';
    if (strcmp(point, dir) != 0) continue;
    char* t;
    while ((t = strtok_r(NULL, " \n", &save)) && strcmp(t, "-") != 0) {
    }
    const char* fstype = strtok_r(NULL, " \n", &save);
    const char* source = strtok_r(NULL, " \n", &save);
    const char* options = strtok_r(NULL, " \n", &save);
    if (!fstype || !source || !options || strcmp(fstype, "fuse.lumeto-appimage") != 0) continue;
    char opts[1024];
    snprintf(opts, sizeof opts, ",%s,", options);
    char needle[40];
    snprintf(needle, sizeof needle, ",%s,", want_user);
    found = strstr(opts, needle) != NULL;
  }
  free(line);
  fclose(f);
  return found;
}

// Detaches the mount on `dir`: directly as root, through fusermount3 otherwise.
static int detach(const char* dir) {
  if (umount2(dir, MNT_DETACH | UMOUNT_NOFOLLOW) == 0) return 0;
  if (errno != EPERM) return -1;
  // posix_spawn takes argv as char* const[]: the folder goes in as a writable copy.
  char target[PATH_MAX];
  if (strlen(dir) >= sizeof target) return -1;
  strcpy(target, dir);
  char* argv[] = {"fusermount3", "-u", "-z", "--", target, NULL};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  int status = -1;
  int err = posix_spawnp(&pid, "fusermount3", NULL, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return -1;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// Removes our folder `dir`, detaching first any mount of our image on it (a dead one, when a
// killed runtime left it). A folder that is not ours, or not a folder, stays. Returns 0 when
// `dir` is gone.
static int remove_workdir(const char* dir) {
  for (int i = 0; i < 8 && is_our_mount(dir); ++i)
    if (detach(dir) != 0) return -1;
  struct stat st;
  if (lstat(dir, &st) != 0) return errno == ENOENT ? 0 : -1;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return -1;
  remove_tree(dir);
  return lstat(dir, &st) != 0 && errno == ENOENT ? 0 : -1;
}

// Removes our folder and then its lock, which stays while the folder could not be removed so
// that a later start tries again.
static void remove_workdir_and_lock(const struct workdir* w) {
  if (remove_workdir(w->dir) == 0) unlink(w->lock);
}

// ".mount_Lumeto" followed by the six characters mkostemps chose and ".lock".
static int is_lock_name(const char* name) {
  static const char prefix[] = ".mount_Lumeto";
  size_t len = strlen(name), plen = sizeof prefix - 1;
  if (len != plen + 6 + LOCK_SUFFIX_LEN || strncmp(name, prefix, plen) != 0 ||
      strcmp(name + plen + 6, LOCK_SUFFIX) != 0)
    return 0;
  for (size_t i = plen; i < plen + 6; ++i)
    if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z') ||
          (name[i] >= '0' && name[i] <= '9')))
      return 0;
  return 1;
}

// Removes from `base` what runtimes of this user that did not end normally left there: each of
// our locks that nobody holds, with its folder and any dead mount on it. Locks of other users,
// and the folders of runtimes still running (their locks are held), are left alone.
static void remove_stale(const char* base) {
  int dfd = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = dfd >= 0 ? fdopendir(dfd) : NULL;
  if (!d) {
    if (dfd >= 0) close(dfd);
    return;
  }
  struct dirent* e;
  while ((e = readdir(d))) {
    char lock[PATH_MAX], dir[PATH_MAX];
    if (!is_lock_name(e->d_name) || !join(lock, base, e->d_name)) continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, lock)) {
      snprintf(dir, sizeof dir, "%.*s", (int)(strlen(lock) - LOCK_SUFFIX_LEN), lock);
      if (remove_workdir(dir) == 0)
        unlink(lock);
      else
        fprintf(stderr, "lumeto AppImage: cannot remove the left-over %s\n", dir);
    }
    close(fd);
  }
  closedir(d);
}

// Ends this process the way the app ended: its exit code, or the signal that ended it.
static void exit_like(int status) {
  if (status == -1) exit(EXIT_STARTUP_FAILURE);
  if (WIFEXITED(status)) exit(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, NULL);
    raise(sig);
    exit(128 + sig);
  }
  exit(EXIT_STARTUP_FAILURE);
}

int main(int argc, char** argv) {
  char image[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", image, sizeof image - 1);
  if (n <= 0) die("cannot find its own file", strerror(errno));
  image[n] = '\0';
  long long offset = elf_end(image);
  if (offset <= 0) die("cannot read its own ELF header", image);

  if (argc > 1 && strcmp(argv[1], "--appimage-offset") == 0) {
    printf("%lld\n", offset);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--appimage-extract") == 0) {
    if (extract(image, (size_t)offset, "squashfs-root") != 0)
      die("extraction failed", "squashfs-root");
    return 0;
  }

  // Signals are taken synchronously by the main thread, and blocked before anything is made
  // that would need cleaning up; every other thread inherits the block.
  signal(SIGCHLD, SIG_DFL);
  sigset_t pass, blocked;
  forwarded_signals(&pass);
  blocked = pass;
  sigaddset(&blocked, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &blocked, NULL);

  char base[PATH_MAX];
  if (!choose_base(base)) die("no private temporary directory", "TMPDIR, XDG_RUNTIME_DIR, /tmp");
  remove_stale(base);
  struct workdir w;
  if (make_workdir(base, &w) != 0) die("cannot create a temporary directory", strerror(errno));
  const char* dir = w.dir;

  make_env(image, dir, argv[0]);
  int status;
  struct mount m;
  memset(&m, 0, sizeof m);
  if (mount_image(&m, image, (size_t)offset, dir) == 0) {
    status = run_app(dir, argc, argv, &pass);
    unmount_image(&m);
  } else {
    // No FUSE here: run from an extracted copy instead.
    if (extract(image, (size_t)offset, dir) != 0) {
      remove_workdir_and_lock(&w);
      die("cannot mount or extract the image", image);
    }
    status = run_app(dir, argc, argv, &pass);
  }
  remove_workdir_and_lock(&w);
  exit_like(status);
}
