/* Refills temp_Gpx_Result from temp_Gpx: one row per track point, in time order, with the columns
   of the chart's query temp_GpxQ that need no distance (elevation step, time step, elapsed time since
   the first point of Gpx). It runs while GeodSolve measures the distances; the up/down analysis then
   writes Distance, SlopeDistance and the running sums CumulDistance and CumulSlopeDistance into these
   rows, so this statement leaves them empty instead of summing distances not known yet. Seconds since
   the epoch come from unixepoch(), which gives the same whole numbers as strftime('%s', ...) at a
   lower cost. */
Delete From temp_Gpx_Result;

with TopRec as (
  select Jst
  from Gpx
  Order by Jst
  limit 1
)
Insert Into temp_Gpx_Result (JST, Lat, Lon, Ele, EleD, Interval, ElapsedTime2)
Select JST,
       Lat,
       Lon,
       Ele,
       EleD,
       Interval,
       Time(unixepoch(JST) - (select unixepoch(JST) from TopRec), 'unixepoch')
From (
  Select JST,
       Lat,
       Lon,
       Ele,
       case
         When RowID = 1 then 0
         When RowID > 1 then Round(Ele - Lag(Ele) Over(Order by JST), 3)
       end as EleD,
       case
         When RowID = 1 then 0
         When RowID > 1 then unixepoch(JST) - unixepoch(Lag(JST) Over(Order by JST))
       end  as Interval
  From temp_Gpx
  Order by JST
 )
Order by JST;
