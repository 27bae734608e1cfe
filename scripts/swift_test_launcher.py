#!/usr/bin/python3
# Runs one Swift server of a test object store in the foreground:
#   swift_test_launcher.py SWIFT_DIR SERVER CONF
# SERVER is proxy-server, account-server, container-server or object-server.
# Swift reads /etc/swift/swift.conf when its modules are imported, before a
# server's swift_dir applies; this points the library at SWIFT_DIR/swift.conf
# first and reloads what was read, so the test store's hash path, policy and
# small listing limit hold whatever /etc/swift holds.
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: swift_test_launcher.py SWIFT_DIR SERVER CONF")
    swift_dir, server, conf = sys.argv[1:]
    from swift.common import utils
    utils.set_swift_dir(swift_dir)
    from swift.common import constraints, storage_policy
    constraints.reload_constraints()
    storage_policy.reload_storage_policies()
    from swift.common.wsgi import run_wsgi
    conf_file, options = utils.parse_options(test_args=[conf, "--verbose"])
    sys.exit(run_wsgi(conf_file, server, **options))


if __name__ == "__main__":
    main()
