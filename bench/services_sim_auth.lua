-- wrk script for the simulator's authentication endpoint:
--   wrk -t4 -c4 -d10s -s bench/services_sim_auth.lua http://127.0.0.1:PORT/api/mobile/v2/auth
-- with build-rel/quorvane-sim --scenario services/sim/scenarios/demo.json running.
wrk.method = "POST"
wrk.body = '{"password":"Alice-2024","customerId":10086,"accountName":"alice@example.com", "support2FA":true}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["sn"] = "BENCH-SERIAL"
